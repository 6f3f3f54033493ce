// Two builds of the codec in one program, for a change that must keep every
// block: bench/codec_ab.sh links the tree's codec as it is and another build
// with its symbols prefixed "other_" (objcopy), cuts the payload files given
// into 63000-byte blocks, checks that both make the very same block at the
// level asked for, and then times both and zlib's deflate -6 on the same
// blocks in interleaved rounds: code layout alone moves such figures, so the
// script runs it with the two builds in both places.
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

#include "codec/cx.h"
#include "codec/encoders.h"

// CX_COMPRESS of the prefixed build, by its mangled name.
extern "C" uint16_t other__Z11CX_COMPRESStPhtPKhtS_t(uint16_t, uint8_t*, uint16_t, const uint8_t*,
                                                     uint16_t, uint8_t*, uint16_t);

namespace {

constexpr size_t kBlock = 63000;

using Compress = uint16_t (*)(uint16_t, uint8_t*, uint16_t, const uint8_t*, uint16_t, uint8_t*,
                              uint16_t);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
    std::FILE* file = std::fopen(argv[a], "rb");
    if (file == nullptr) {
      std::perror(argv[a]);
      return 2;
    }
    uint8_t chunk[1 << 16];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, file))
      input.insert(input.end(), chunk, chunk + got);
    std::fclose(file);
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
  std::vector<double> plain_over_other, plain_over_deflate, other_over_deflate;
  for (int round = 0; round < rounds; ++round) {
    plain_over_other.push_back(seconds[1][round] / seconds[0][round]);
    plain_over_deflate.push_back(seconds[2][round] / seconds[0][round]);
    other_over_deflate.push_back(seconds[2][round] / seconds[1][round]);
  }
  const double mb = static_cast<double>(input.size()) / 1e6;
  std::printf("MB/s, median of %d rounds: plain %.1f, prefixed %.1f, deflate -6 %.1f\n", rounds,
              mb / median(seconds[0]), mb / median(seconds[1]), mb / median(seconds[2]));
  std::printf(
      "speed of plain / prefixed %.3f; plain x deflate -6 %.3f, prefixed x deflate -6 %.3f\n",
      median(plain_over_other), median(plain_over_deflate), median(other_over_deflate));
  return 0;
}
