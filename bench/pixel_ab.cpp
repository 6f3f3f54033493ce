// Two builds of method 3 in one program, for a change that must keep every
// block: bench/pixel_ab.sh links the tree's codec as it is and another build
// with its symbols prefixed "other_" (objcopy). The payload files given are
// cut into blocks and segments as plica cuts them; both builds must code
// every block to the very same bytes and decode it back, and then each block
// is coded and decoded by both in turn, the order swapped every round, so
// that both meet the machine's load alike block by block: on a shared
// machine a whole run of one build against a whole run of the other differs
// by a third from the noise alone.
//
//   pixel_ab <profile> <rounds> <payload file>...
//
// Prints the blocks that differ (and exits 1 when any does), else the median
// of the rounds' speeds and of their ratios, for coding and for decoding.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ab_driver.h"
#include "codec/cx.h"
#include "plica/geometry.h"
#include "plica/protocol.h"

// The prefixed build's entry points, by their mangled names.
extern "C" uint16_t other__Z18CX_COMPRESS_PIXELStPhtPKhtPK10cx_segmenttS_j(
    uint16_t, uint8_t*, uint16_t, const uint8_t*, uint16_t, const cx_segment*, uint16_t, uint8_t*,
    uint32_t);
extern "C" uint16_t other__Z17CX_DECOMPRESS_ANYPhtPKhtS_j(uint8_t*, uint16_t, const uint8_t*,
                                                          uint16_t, uint8_t*, uint32_t);

namespace {

using Compress = uint16_t (*)(uint16_t, uint8_t*, uint16_t, const uint8_t*, uint16_t,
                              const cx_segment*, uint16_t, uint8_t*, uint32_t);
using Decompress = uint16_t (*)(uint8_t*, uint16_t, const uint8_t*, uint16_t, uint8_t*, uint32_t);
const Compress kCompress[2] = {CX_COMPRESS_PIXELS,
                               other__Z18CX_COMPRESS_PIXELStPhtPKhtPK10cx_segmenttS_j};
const Decompress kDecompress[2] = {CX_DECOMPRESS_ANY, other__Z17CX_DECOMPRESS_ANYPhtPKhtS_j};

struct Block {
  const uint8_t* source;
  uint16_t length;
  std::vector<cx_segment> segments;
  std::vector<uint8_t> packed;
};

// The thread's processor time, which a shared machine's other work does not add to.
double now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// seconds[0] the plain build's rounds, seconds[1] the prefixed build's.
void report(const char* what, double mb, const std::vector<double>* seconds) {
  std::vector<double> ratios;
  for (size_t round = 0; round < seconds[0].size(); ++round)
    ratios.push_back(seconds[1][round] / seconds[0][round]);
  std::printf(
      "%s MB/s, median of %zu rounds: plain %.3f, prefixed %.3f; speed of plain / "
      "prefixed %.3f (rounds %.3f to %.3f)\n",
      what, seconds[0].size(), mb / median(seconds[0]), mb / median(seconds[1]), median(ratios),
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pixel_ab <profile> <rounds> <payload file>...\n");
    return 2;
  }
  const uint16_t profile = static_cast<uint16_t>(std::atoi(argv[1]));
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<std::vector<uint8_t>> payloads;
  for (int a = 3; a < argc; ++a) {
    std::vector<uint8_t> bytes;
    if (!append_file(argv[a], bytes)) return 2;
    payloads.push_back(std::move(bytes));
  }
  std::vector<Block> blocks;
  size_t total = 0;
  for (const std::vector<uint8_t>& payload : payloads) {
    plica::PixelRegion regions[plica::kMaxRegions];
    const size_t head = std::min<size_t>(payload.size(), plica::kBlockSize);
    const size_t count =
        plica::payload_regions(payload.data(), head, payload.size(), regions, plica::kMaxRegions);
    for (size_t start = 0; start < payload.size(); start += plica::kBlockSize) {
      const auto n =
          static_cast<uint16_t>(std::min<size_t>(payload.size() - start, plica::kBlockSize));
      cx_segment segments[plica::kMaxRegions];
      size_t made = plica::block_segments(regions, count, start, n, segments, plica::kMaxRegions);
      if (made == 0) {
        segments[0] = {n, 0, 0, 0};
        made = 1;
      }
      blocks.push_back({payload.data() + start, n, {segments, segments + made}, {}});
      total += n;
    }
  }

  std::vector<uint8_t> work(CX_PIXEL_WORK_SIZE), plain(65536), other(65536);
  size_t differ = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    Block& block = blocks[b];
    const auto segments = static_cast<uint16_t>(block.segments.size());
    const uint16_t a =
        kCompress[0](profile, plain.data(), plica::kBlockSize + 1, block.source, block.length,
                     block.segments.data(), segments, work.data(), CX_PIXEL_WORK_SIZE);
    const uint16_t c =
        kCompress[1](profile, other.data(), plica::kBlockSize + 1, block.source, block.length,
                     block.segments.data(), segments, work.data(), CX_PIXEL_WORK_SIZE);
    if (a > plica::kBlockSize + 1 || a != c || std::memcmp(plain.data(), other.data(), a) != 0) {
      std::printf("block %zu differs: %u and %u bytes\n", b, a, c);
      ++differ;
      continue;
    }
    block.packed.assign(plain.begin(), plain.begin() + a);
    for (int which = 0; which < 2; ++which) {
      const uint16_t got = kDecompress[which](plain.data(), plica::kBlockSize, block.packed.data(),
                                              a, work.data(), CX_PIXEL_WORK_SIZE);
      if (got != block.length || std::memcmp(plain.data(), block.source, got) != 0) {
        std::printf("block %zu is not restored by the %s build\n", b,
                    which == 0 ? "plain" : "prefixed");
        ++differ;
      }
    }
  }
  std::printf("%zu payload bytes, %zu blocks in profile %u, %zu differ\n", total, blocks.size(),
              profile, differ);
  if (differ != 0) return 1;

  std::vector<double> coding[2], decoding[2];
  for (int round = 0; round < rounds; ++round) {
    double code_time[2] = {}, decode_time[2] = {};
    for (const Block& block : blocks) {
      for (int step = 0; step < 2; ++step) {
        const int which = (step + round) % 2;
        const double t0 = now();
        kCompress[which](profile, other.data(), plica::kBlockSize + 1, block.source, block.length,
                         block.segments.data(), static_cast<uint16_t>(block.segments.size()),
                         work.data(), CX_PIXEL_WORK_SIZE);
        const double t1 = now();
        kDecompress[which](plain.data(), plica::kBlockSize, block.packed.data(),
                           static_cast<uint16_t>(block.packed.size()), work.data(),
                           CX_PIXEL_WORK_SIZE);
        code_time[which] += t1 - t0;
        decode_time[which] += now() - t1;
      }
    }
    for (int which = 0; which < 2; ++which) {
      coding[which].push_back(code_time[which]);
      decoding[which].push_back(decode_time[which]);
    }
  }
  const double mb = static_cast<double>(total) / 1e6;
  report("coding", mb, coding);
  report("decoding", mb, decoding);
  return 0;
}
