#include "geometry.h"

#include <algorithm>

#include "plica/protocol.h"

namespace plica {

namespace {

constexpr uint8_t kVersion87 = 87;
constexpr uint8_t kVersion89 = 89;
constexpr uint8_t kVersion90 = 90;  // a GIF90a's: no comment, as for 87
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// The widest and tallest image a BMP of the payload can hold.
constexpr uint32_t kMaxSide = 65535;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Where the BMP begins: after the version byte (87 or 90) and, for version 89, after the
// comment as the payload's reader takes it (up to a zero byte, which it
// consumes, or kCommentBound bytes). 0 when the head does not tell.
size_t bmp_start(const uint8_t* head, size_t head_length) {
  if (head_length < 1) return 0;
  if (head[0] == kVersion87 || head[0] == kVersion90) return 1;
  if (head[0] != kVersion89) return 0;
  size_t at = 1;
  while (at - 1 < kCommentBound) {
    if (at >= head_length) return 0;
    if (head[at++] == 0) break;
  }
  return at;
}

// The whole-GIF payload's regions: the bytes before the first image's rows,
// then each image's rows (stride = width), one region for images of one
// width back to back. Images whose entries lie past the head, or that would
// take more regions than max, are left in one region of other bytes at the
// end, which every payload can have.
size_t whole_gif_regions(const uint8_t* head, size_t head_length, uint64_t payload_length,
                         PixelRegion* out, size_t max) {
  if (head_length < kWholeGifTableAt || max < 2) return 0;
  const uint64_t images = le32(head + 1);
  const uint64_t known =
      std::min<uint64_t>(images, (head_length - kWholeGifTableAt) / kWholeGifEntry);
  if (images > 0 && known == 0) return 0;
  uint64_t at = images == 0 ? payload_length : le32(head + kWholeGifTableAt);
  if (at > payload_length) return 0;
  size_t count = 0;
  out[count++] = {0, at, 0, 0};
  for (uint64_t i = 0; i < known; ++i) {
    const uint8_t* entry = head + kWholeGifTableAt + kWholeGifEntry * i;
    const uint32_t width = le32(entry + 4);
    const uint64_t area = static_cast<uint64_t>(width) * le32(entry + 8);
    if (le32(entry) != at || area > payload_length - at) return 0;
    if (area == 0) continue;
    PixelRegion& last = out[count - 1];
    if (last.stride == width && last.offset + last.length == at) {
      last.length += area;
    } else if (count + 1 < max || at + area == payload_length) {
      out[count++] = {at, area, width, width};
    } else {
      break;
    }
    at += area;
  }
  if (at < payload_length) {
    if (count == max) return 0;
    out[count++] = {at, payload_length - at, 0, 0};
  }
  return count;
}

}  // namespace

size_t payload_regions(const uint8_t* head, size_t head_length, uint64_t payload_length,
                       PixelRegion* out, size_t max) {
  if (head_length > 0 && head[0] == kWholeGifVersion)
    return whole_gif_regions(head, head_length, payload_length, out, max);
  const size_t bmp = bmp_start(head, head_length);
  if (bmp == 0 || head_length - bmp < kFileHeaderSize + kInfoHeaderSize) return 0;
  const uint8_t* h = head + bmp;
  if (h[0] != 'B' || h[1] != 'M') return 0;
  const uint32_t pixels_at = le32(h + 10);
  const uint32_t info_size = le32(h + 14);
  const uint32_t width = le32(h + 18);
  const uint32_t height = le32(h + 22);  // negative heights (top-down rows) read as huge
  if (info_size < kInfoHeaderSize || le16(h + 28) != 8 || le32(h + 30) != 0) return 0;
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
  if (pixels_at < kFileHeaderSize + info_size) return 0;
  const uint32_t stride = (width + 3) & ~3u;
  const uint64_t rows_at = bmp + static_cast<uint64_t>(pixels_at);
  const uint64_t rows_end = rows_at + static_cast<uint64_t>(stride) * height;
  if (rows_end > payload_length) return 0;
  const PixelRegion regions[kMaxRegions] = {
      {0, rows_at, 0, 0},
      {rows_at, rows_end - rows_at, stride, width},
      {rows_end, payload_length - rows_end, 0, 0},
  };
  const size_t count = rows_end < payload_length ? 3 : 2;
  if (count > max) return 0;
  for (size_t i = 0; i < count; ++i) out[i] = regions[i];
  return count;
}

size_t block_segments(const PixelRegion* regions, size_t count, uint64_t block_start,
                      uint16_t block_length, cx_segment* out, size_t max) {
  const uint64_t block_end = block_start + block_length;
  uint64_t at = block_start;
  size_t made = 0;
  for (size_t i = 0; i < count && at < block_end; ++i) {
    const PixelRegion& region = regions[i];
    const uint64_t end = region.offset + region.length;
    if (end <= at) continue;
    if (region.offset > at || made == max) return 0;
    const uint64_t stop = end < block_end ? end : block_end;
    // A region wider than a segment can say is coded as other bytes.
    const bool rows = region.stride != 0 && region.stride <= 0xFFFF;
    out[made++] = {static_cast<uint16_t>(stop - at),
                   static_cast<uint16_t>(rows ? region.stride : 0),
                   static_cast<uint16_t>(rows ? region.width : 0),
                   static_cast<uint16_t>(rows ? (at - region.offset) % region.stride : 0)};
    at = stop;
  }
  return at == block_end ? made : 0;
}

}  // namespace plica
