// Two builds of the codec in one program, for a change that must keep every
// block: bench/codec_ab.sh links the tree's codec as it is and another build
// with its symbols prefixed "other_" (objcopy), cuts the payload files given
// into 63000-byte blocks, checks that both make the very same block at the
// level asked for, and then times both and zlib's deflate -6 on the same
// blocks in interleaved rounds, and likewise CX_DECOMPRESS of those blocks
// (which must give the source back) against inflate: code layout alone moves
// such figures, so the script runs it with the two builds in both places.
//
//   codec_ab <level> <rounds> <file>...
//
// Prints the blocks that differ (and exits 1 when any does), else the median
// speeds and the median ratios of the rounds.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ab_driver.h"
#include "codec/cx.h"
#include "codec/encoders.h"

// CX_COMPRESS and CX_DECOMPRESS of the prefixed build, by their mangled names.
extern "C" uint16_t other__Z11CX_COMPRESStPhtPKhtS_t(uint16_t, uint8_t*, uint16_t, const uint8_t*,
                                                     uint16_t, uint8_t*, uint16_t);
extern "C" uint16_t other__Z13CX_DECOMPRESSPhtPKhtS_t(uint8_t*, uint16_t, const uint8_t*, uint16_t,
                                                      uint8_t*, uint16_t);

namespace {

constexpr size_t kBlock = 63000;

using Compress = uint16_t (*)(uint16_t, uint8_t*, uint16_t, const uint8_t*, uint16_t, uint8_t*,
                              uint16_t);
using Decompress = uint16_t (*)(uint8_t*, uint16_t, const uint8_t*, uint16_t, uint8_t*, uint16_t);

// Medians of the rounds: each build's speed, the baseline's, and the ratios.
void report(const char* what, const char* baseline, double mb, const std::vector<double>* seconds) {
  std::vector<double> plain_over_other, plain_over_base, other_over_base;
  for (size_t round = 0; round < seconds[0].size(); ++round) {
    plain_over_other.push_back(seconds[1][round] / seconds[0][round]);
    plain_over_base.push_back(seconds[2][round] / seconds[0][round]);
    other_over_base.push_back(seconds[2][round] / seconds[1][round]);
  }
  std::printf("%s MB/s, median of %zu rounds: plain %.1f, prefixed %.1f, %s %.1f\n", what,
              seconds[0].size(), mb / median(seconds[0]), mb / median(seconds[1]), baseline,
              mb / median(seconds[2]));
  std::printf("%s: speed of plain / prefixed %.3f; plain x %s %.3f, prefixed x %s %.3f\n", what,
              median(plain_over_other), baseline, median(plain_over_base), baseline,
              median(other_over_base));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: codec_ab <level> <rounds> <file>...\n");
    return 2;
  }
  const uint16_t level = static_cast<uint16_t>(std::atoi(argv[1]));
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<uint8_t> input;
  for (int a = 3; a < argc; ++a) {
    if (!append_file(argv[a], input)) return 2;
  }
  // CX_COMPRESS may write up to 300 bytes past the capacity.
  static uint8_t work[CX_LEVEL_WORK_SIZE], plain[kBlock + 300], other[kBlock + 300],
      zipped[kBlock + 1024];
  const Compress builds[2] = {CX_COMPRESS, other__Z11CX_COMPRESStPhtPKhtS_t};

  size_t blocks = 0, differ = 0;
  for (size_t at = 0; at < input.size(); at += kBlock, ++blocks) {
    const uint16_t n = static_cast<uint16_t>(std::min(kBlock, input.size() - at));
    const uint16_t a = builds[0](level, plain, kBlock, input.data() + at, n, work, sizeof work);
    const uint16_t b = builds[1](level, other, kBlock, input.data() + at, n, work, sizeof work);
    if (a != b || (a < n && std::memcmp(plain, other, a) != 0)) {
      std::printf("block %zu (at %zu) differs: %u and %u bytes\n", blocks, at, a, b);
      ++differ;
    }
  }
  std::printf("%zu bytes, %zu blocks at level %u, %zu differ\n", input.size(), blocks, level,
              differ);
  if (differ != 0) return 1;

  // Seconds per round: the plain build, the prefixed build, deflate -6.
  std::vector<double> seconds[3];
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < 3; ++step) {
      const int which = (step + round) % 3;
      const auto start = std::chrono::steady_clock::now();
      for (size_t at = 0; at < input.size(); at += kBlock) {
        const uint16_t n = static_cast<uint16_t>(std::min(kBlock, input.size() - at));
        if (which < 2) {
          builds[which](level, plain, kBlock, input.data() + at, n, work, sizeof work);
        } else {
          uLongf length = sizeof zipped;
          compress2(zipped, &length, input.data() + at, n, 6);
        }
      }
      seconds[which].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  const double mb = static_cast<double>(input.size()) / 1e6;
  report("compress", "deflate -6", mb, seconds);

  // The blocks once more, kept for decompressing, and zlib's of the same.
  std::vector<std::vector<uint8_t>> packed, deflated;
  for (size_t at = 0; at < input.size(); at += kBlock) {
    const uint16_t n = static_cast<uint16_t>(std::min(kBlock, input.size() - at));
    const uint16_t a = builds[0](level, plain, kBlock, input.data() + at, n, work, sizeof work);
    packed.emplace_back(plain, plain + (a < n ? a : 0));
    uLongf length = sizeof zipped;
    compress2(zipped, &length, input.data() + at, n, 6);
    deflated.emplace_back(zipped, zipped + length);
  }
  const Decompress unpackers[2] = {CX_DECOMPRESS, other__Z13CX_DECOMPRESSPhtPKhtS_t};
  for (int which = 0; which < 2; ++which) {
    size_t at = 0;
    for (const std::vector<uint8_t>& block : packed) {
      const uint16_t n = static_cast<uint16_t>(std::min(kBlock, input.size() - at));
      if (!block.empty() &&
          (unpackers[which](plain, kBlock, block.data(), static_cast<uint16_t>(block.size()), work,
                            sizeof work) != n ||
           std::memcmp(plain, input.data() + at, n) != 0)) {
        std::printf("block at %zu is not restored by the %s build\n", at,
                    which == 0 ? "plain" : "prefixed");
        return 1;
      }
      at += kBlock;
    }
  }
  std::vector<double> restoring[3];
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < 3; ++step) {
      const int which = (step + round) % 3;
      const auto start = std::chrono::steady_clock::now();
      for (size_t b = 0; b < packed.size(); ++b) {
        if (which < 2) {
          if (!packed[b].empty())
            unpackers[which](plain, kBlock, packed[b].data(),
                             static_cast<uint16_t>(packed[b].size()), work, sizeof work);
        } else {
          uLongf length = kBlock;
          uncompress(plain, &length, deflated[b].data(), deflated[b].size());
        }
      }
      restoring[which].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  report("decompress", "inflate", mb, restoring);
  return 0;
}
