// The pixel layout of a payload, read from its first bytes: which stretches
// of it are rows of palette indices (and how wide), and which are other
// bytes. Method 3 codes rows from their neighbours and other bytes from the
// bytes before them, so the packer cuts each block into segments along these
// regions.
//
// The plain payload is the version byte (87, 89 or 90), for version 89 the
// comment up to its zero byte (at most kCommentBound bytes without one), and
// an 8-bit uncompressed BMP, whose bottom-up rows of stride bytes follow its
// header and colour table. Its regions are the bytes before the rows, the
// rows, and whatever follows them.
//
// The whole-GIF payload (version byte 200) holds a table of its images' rows
// near its front; its regions are the bytes before the rows, then the rows of
// each image, those of one width back to back as one region, and any rest.
#ifndef BREVIA_PLICA_GEOMETRY_H
#define BREVIA_PLICA_GEOMETRY_H

#include <cstddef>
#include <cstdint>

#include "codec/cx.h"
#include "plica/protocol.h"

namespace plica {

// A stretch of the payload: rows when stride is above 0 (width pixels, then
// stride - width padding bytes, each row), other bytes when stride is 0.
struct PixelRegion {
  uint64_t offset;
  uint64_t length;
  uint32_t stride;
  uint32_t width;
};

// The most comment bytes the payload's reader takes before the BMP begins
// (plica/protocol.h).
constexpr size_t kCommentBound = kCommentReadBound;
// Room for every region the layouts here give.
constexpr size_t kMaxRegions = 3;

// Reads the layout from head[0..head_length), the payload's first bytes, of a
// payload of payload_length bytes in all. Writes up to max regions to out,
// in order, covering the payload from 0 to payload_length without gap or
// overlap, and returns their count; returns 0 when the layout is not known,
// the head is too short to tell, the rows do not lie whole within the
// payload, or more than max regions would be needed.
size_t payload_regions(const uint8_t* head, size_t head_length, uint64_t payload_length,
                       PixelRegion* out, size_t max);

// The segments of the block of block_length bytes at block_start: one for
// each region the block meets, in order, a run of rows starting at the
// column where the block meets them. Returns their count, or 0 when more
// than max would be needed or the regions do not cover the block.
size_t block_segments(const PixelRegion* regions, size_t count, uint64_t block_start,
                      uint16_t block_length, cx_segment* out, size_t max);

}  // namespace plica

#endif
