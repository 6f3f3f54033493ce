// Mode "m" (brevia --max): method 3 for the payload's rows. The payload's
// regions (geometry.h) come from its first block; each block is then cut
// into segments along them and coded with the pixel coder. The first block
// is always a method-3 frame, so that a reader that knows only methods 4 to
// 7 refuses the stream at once; every other block keeps the shortest of the
// method-3 block, the LZ77 packer's block and the stored block.
#ifndef BREVIA_PLICA_PIXEL_PACKING_H
#define BREVIA_PLICA_PIXEL_PACKING_H

#include <cstddef>
#include <cstdint>

#include "framing.h"
#include "geometry.h"

namespace plica {

// The most segments a block is cut into; a block that would need more is
// coded as other bytes.
constexpr size_t kMaxSegments = 64;

// A worker's work area in mode "m": room for the pixel coder's models or the
// LZ77 packer's tables, whichever is larger, then a second out buffer for the
// LZ77 block while the method-3 block waits in the first.
constexpr size_t kPixelWorkArea =
    CX_PIXEL_WORK_SIZE > CX_BEST_WORK_SIZE ? CX_PIXEL_WORK_SIZE : CX_BEST_WORK_SIZE;
constexpr size_t kPixelPackWorkSize = kPixelWorkArea + kOutBufferSize;

class PixelPacking {
 public:
  // Reads the layout from the first block, head[0..head_length), of a
  // payload of total bytes; a layout it does not know codes every block as
  // other bytes.
  void plan(const uint8_t* head, size_t head_length, uint64_t total);

  // Packs the n bytes at buffers.in, which start at offset start of the
  // payload, with buffers.temp of kPixelPackWorkSize bytes; lz is the other
  // packer weighed for every block but the first.
  PackedBlock pack(const BlockPacker& lz, const Buffers& buffers, uint16_t n, uint64_t start) const;

 private:
  PixelRegion regions_[kMaxSegments] = {};
  size_t count_ = 0;
};

}  // namespace plica

#endif
