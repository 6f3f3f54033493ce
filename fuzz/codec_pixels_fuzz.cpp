// Method 3 on hostile input. Input: a capacity (2 bytes, little-endian), then
// a block. The block is decoded by CX_DECOMPRESS_ANY as given and with its
// method bits set to 3, from an exact-size source (so reading past
// sourceLength is caught) and again from a longer buffer whose extra bytes
// must change nothing, into exactly capacity bytes. Then the same bytes are
// coded by CX_COMPRESS_PIXELS as rows whose stride, width and first column
// the capacity picks, with a run of other bytes in front, in the profile it
// picks, and must decode to themselves. The codec's baseline path (for
// processors without AVX2) must give the same answers and bytes as the path
// the processor picks, for the hostile blocks and for the coded ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cx.h"
#include "codec/format.h"
#include "codec/pixel_paths.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Work {
  std::unique_ptr<uint64_t[]> words{new uint64_t[CX_PIXEL_WORK_SIZE / 8]};
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
};

void decode_both(Work& work, const uint8_t* block, size_t length, uint16_t capacity) {
  const unsigned room = capacity > CX_MAX_BLOCK ? unsigned{CX_MAX_BLOCK} : capacity;
  std::vector<uint8_t> exact(block, block + length);
  std::vector<uint8_t> longer(block, block + length);
  longer.resize(length + 64, 0xFF);
  std::vector<uint8_t> out1(room ? room : 1), out2(room ? room : 1);
  const uint16_t n = static_cast<uint16_t>(length);
  const uint16_t r1 =
      CX_DECOMPRESS_ANY(out1.data(), capacity, exact.data(), n, work.data(), CX_PIXEL_WORK_SIZE);
  const uint16_t r2 =
      CX_DECOMPRESS_ANY(out2.data(), capacity, longer.data(), n, work.data(), CX_PIXEL_WORK_SIZE);
  check(r1 == r2);
  check(r1 <= room || cx_is_error(r1));
  if (!cx_is_error(r1)) check(std::memcmp(out1.data(), out2.data(), r1) == 0);
  if (length > 0 && cx_is_pixel_frame(block[0])) {
    std::vector<uint8_t> out3(room ? room : 1);
    const uint16_t r3 = cx::decompress_pixels_on(cx::PixelPath::baseline, out3.data(), capacity,
                                                 exact.data(), n, work.data(), CX_PIXEL_WORK_SIZE);
    check(r3 == r1);
    if (!cx_is_error(r1)) check(std::memcmp(out1.data(), out3.data(), r1) == 0);
  }
}

void round_trip(Work& work, const uint8_t* source, size_t length, unsigned selector) {
  if (length == 0) return;
  const uint16_t n = static_cast<uint16_t>(length);
  const uint16_t stride = static_cast<uint16_t>(1 + selector % 97);
  const uint16_t width = static_cast<uint16_t>(1 + (selector >> 7) % stride);
  const uint16_t column = static_cast<uint16_t>((selector >> 3) % stride);
  const uint16_t bytes = static_cast<uint16_t>(n < 8 ? 0 : (selector >> 11) % 8);
  const uint16_t profiles[] = {CX_PROFILE_MID, CX_PROFILE_WIDE, CX_PROFILE_REPEAT};
  const uint16_t profile = profiles[(selector >> 14) % 3];
  cx_segment segments[2] = {{bytes, 0, 0, 0},
                            {static_cast<uint16_t>(n - bytes), stride, width, column}};
  const cx_segment* first = bytes == 0 ? segments + 1 : segments;
  const uint16_t count = bytes == 0 ? 1 : 2;
  std::vector<uint8_t> block(n + 1u);
  const uint16_t L = CX_COMPRESS_PIXELS(profile, block.data(), n + 1u, source, n, first, count,
                                        work.data(), CX_PIXEL_WORK_SIZE);
  check(!cx_is_error(L) && L <= n + 1u && (block[0] & 7) == 3);
  std::vector<uint8_t> out(n);
  const uint16_t d =
      CX_DECOMPRESS_ANY(out.data(), n, block.data(), L, work.data(), CX_PIXEL_WORK_SIZE);
  check(d == n && std::memcmp(out.data(), source, n) == 0);
  std::vector<uint8_t> baseline(n + 1u);
  const uint16_t B =
      cx::compress_pixels_on(cx::PixelPath::baseline, profile, baseline.data(), n + 1u, source, n,
                             first, count, work.data(), CX_PIXEL_WORK_SIZE);
  check(B == L && std::memcmp(baseline.data(), block.data(), L) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t capacity = static_cast<uint16_t>(data[0] | data[1] << 8);
  data += 2, size -= 2;
  if (size > CX_MAX_BLOCK) size = CX_MAX_BLOCK;
  static Work work;
  decode_both(work, data, size, capacity);
  if (size > 0 && (data[0] & 7) != 3) {
    std::vector<uint8_t> as_pixels(data, data + size);
    as_pixels[0] = static_cast<uint8_t>((as_pixels[0] & ~7u) | 3);
    decode_both(work, as_pixels.data(), size, capacity);
  }
  round_trip(work, data, size, capacity);
  return 0;
}
