// Method 3 on the plain payloads of a folder of GIFs: for each GIF its size,
// the packed stream's size when every block is coded with the pixel coder,
// and the processor time to code and to decode all blocks on one thread (every block
// decoded and compared). The totals give the saving against the GIFs and the
// speeds in MB/s of payload; with --best the LZ77 best parse is weighed too.
// --profile codes with another profile than CX_PROFILE_REPEAT, plica's. With
// --payloads it only writes each payload to <dir>/<gif name>.payload
// (bench/pixel_mode.sh runs plica on them); with --large it only writes one
// payload of many blocks, for plica's workers: the GIF's image tiled three
// by three, each tile's indices permuted another way so that no tile repeats
// another.
//   pixel_bench <gif folder> [--best | --profile <n> | --payloads <dir>]
//   pixel_bench --large <gif> <payload file>
#include <gif_lib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "plica/geometry.h"
#include "plica/protocol.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"

namespace {

// The thread's own processor time: on a shared machine, wall time counts
// whatever else ran there too.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

// Only single-image GIFs are measured: brevia's plain payload holds one image.
bool single_image(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  const bool single = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1;
  DGifCloseFile(gif, &error);
  return single;
}

double seconds_since(Clock::time_point start) { return Clock::now() - start; }

constexpr size_t kBmpHead = 14 + 40 + 256 * 4;  // BmpFromGif's header and palette

uint32_t read32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The plain payload of bmp's image tiled 3 x 3, tile t's index v written as
// (v * (2t + 1) + 37t) mod 256, a permutation of the 256 indices.
std::string tiled_payload(const std::string& bmp) {
  const uint32_t width = read32(bmp, 18), height = read32(bmp, 22);
  const uint32_t stride = (width + 3) & ~3u, big_width = 3 * width;
  const uint32_t big_stride = (big_width + 3) & ~3u;
  std::string out(1, '\x57');
  out += BmpHeader(big_width, 3 * height) + bmp.substr(54, 256 * 4);
  for (uint32_t row = 0; row < 3 * height; ++row) {
    const char* source = bmp.data() + kBmpHead + static_cast<size_t>(row % height) * stride;
    for (uint32_t x = 0; x < big_stride; ++x) {
      const unsigned tile = (row / height) * 3 + x / width;
      const auto v = static_cast<uint8_t>(source[x % width]);
      out.push_back(x < big_width ? static_cast<char>((v * (2 * tile + 1) + 37 * tile) & 255) : 0);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pixel_bench <gif folder> [--best]\n");
    return 2;
  }
  const bool best = argc > 2 && std::strcmp(argv[2], "--best") == 0;
  const char* payloads = argc > 3 && std::strcmp(argv[2], "--payloads") == 0 ? argv[3] : nullptr;
  if (argc > 3 && std::strcmp(argv[1], "--large") == 0) {
    const std::string bmp = BmpFromGif(argv[2]);
    if (bmp.empty()) {
      std::fprintf(stderr, "pixel_bench: giflib cannot read %s\n", argv[2]);
      return 1;
    }
    WriteFile(argv[3], tiled_payload(bmp));
    return 0;
  }
  const uint16_t profile = argc > 3 && std::strcmp(argv[2], "--profile") == 0
                               ? static_cast<uint16_t>(std::atoi(argv[3]))
                               : uint16_t{CX_PROFILE_REPEAT};
  std::vector<uint8_t> work(CX_PIXEL_WORK_SIZE > CX_BEST_WORK_SIZE ? CX_PIXEL_WORK_SIZE
                                                                   : CX_BEST_WORK_SIZE);
  std::vector<uint8_t> packed(65536), restored(65536);
  uint64_t gif_total = 0, packed_total = 0, payload_total = 0;
  double encode_time = 0, decode_time = 0;
  for (const std::string& gif : GifsIn(argv[1])) {
    if (!single_image(gif)) continue;
    const std::string bmp = BmpFromGif(gif);
    if (bmp.empty()) continue;
    const std::string payload = "\x57" + bmp;
    if (payloads != nullptr) {
      const std::string name = gif.substr(gif.rfind('/') + 1);
      WriteFile(std::string(payloads) + "/" + name + ".payload", payload);
      continue;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    plica::PixelRegion regions[plica::kMaxRegions];
    const size_t head = payload.size() < plica::kBlockSize ? payload.size() : plica::kBlockSize;
    const size_t count =
        plica::payload_regions(bytes, head, payload.size(), regions, plica::kMaxRegions);
    uint64_t size = 0;
    for (uint64_t start = 0; start < payload.size(); start += plica::kBlockSize) {
      const uint16_t n = static_cast<uint16_t>(
          payload.size() - start < plica::kBlockSize ? payload.size() - start : plica::kBlockSize);
      cx_segment segments[plica::kMaxRegions];
      size_t made = plica::block_segments(regions, count, start, n, segments, plica::kMaxRegions);
      if (made == 0) {
        segments[0] = {n, 0, 0, 0};
        made = 1;
      }
      const Clock::time_point t0 = Clock::now();
      const uint16_t L = CX_COMPRESS_PIXELS(profile, packed.data(), plica::kBlockSize + 1,
                                            bytes + start, n, segments, static_cast<uint16_t>(made),
                                            work.data(), CX_PIXEL_WORK_SIZE);
      encode_time += seconds_since(t0);
      const Clock::time_point t1 = Clock::now();
      const uint16_t got = CX_DECOMPRESS_ANY(restored.data(), plica::kBlockSize, packed.data(), L,
                                             work.data(), CX_PIXEL_WORK_SIZE);
      decode_time += seconds_since(t1);
      if (got != n || std::memcmp(restored.data(), bytes + start, n) != 0) {
        std::fprintf(stderr, "%s: block at %llu does not restore (%u)\n", gif.c_str(),
                     static_cast<unsigned long long>(start), got);
        return 1;
      }
      uint16_t frame = L;
      if (best) {
        const uint16_t lz = CX_COMPRESS_BEST(CX_EFFORT_STRONG, packed.data(), plica::kBlockSize,
                                             bytes + start, n, work.data(), CX_BEST_WORK_SIZE);
        if (lz < frame) frame = lz;
      }
      size += 2u + frame;
    }
    const uint64_t gif_size = FileSize(gif);
    std::printf("%-60s %9llu %9llu %6.2f %%\n", gif.substr(gif.rfind('/') + 1).c_str(),
                static_cast<unsigned long long>(gif_size), static_cast<unsigned long long>(size),
                100.0 * (1.0 - static_cast<double>(size) / static_cast<double>(gif_size)));
    gif_total += gif_size;
    packed_total += size;
    payload_total += payload.size();
  }
  if (payloads != nullptr) return 0;
  std::printf("total %llu -> %llu: %.2f %% saved; encode %.2f MB/s, decode %.2f MB/s\n",
              static_cast<unsigned long long>(gif_total),
              static_cast<unsigned long long>(packed_total),
              100.0 * (1.0 - static_cast<double>(packed_total) / static_cast<double>(gif_total)),
              static_cast<double>(payload_total) / encode_time / 1e6,
              static_cast<double>(payload_total) / decode_time / 1e6);
  return 0;
}
