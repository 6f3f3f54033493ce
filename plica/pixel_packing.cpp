/*
 * Turns a payload block into the shortest frame on offer: plan() must run once first, and the
 * const pack() then only reads the regions it left.
 */
#include "pixel_packing.h"

#include <cstring>

#include "codec/format.h"

namespace plica {

void PixelPacking::plan(const uint8_t* head, size_t head_length, uint64_t total) {
  count_ = payload_regions(head, head_length, total, regions_, kMaxSegments);
}

PackedBlock PixelPacking::pack(const BlockPacker& lz, const Buffers& buffers, uint16_t n,
                               uint64_t start) const {
  cx_segment segments[kMaxSegments];
  size_t made = block_segments(regions_, count_, start, n, segments, kMaxSegments);
  if (made == 0) {
    segments[0] = {n, 0, 0, 0};
    made = 1;
  }
  // Always a method-3 block of at most n + 1 bytes: coded, or stored behind
  // its method byte.
  const uint16_t L =
      CX_COMPRESS_PIXELS(CX_PROFILE_REPEAT, buffers.out, kMaxStoredFrame, buffers.in, n, segments,
                         static_cast<uint16_t>(made), buffers.temp, CX_PIXEL_WORK_SIZE);
  if (start == 0 && !cx_is_error(L)) return {L, false};
  // A stored block takes n + 1 bytes, so a method-3 result of exactly that length gains nothing.
  const bool coded = !cx_is_error(L) && L <= n;
  // Past the shared work area, so the LZ77 tables can't overwrite this output.
  uint8_t* second = buffers.temp + kPixelWorkArea;
  const uint16_t lz_length =
      cx_encode(lz, second, kBlockSize, buffers.in, n, buffers.temp, lz.work_size);
  // On a tie the method-3 block stays, which saves the copy.
  const bool lz_shorter = !cx_is_error(lz_length) && lz_length < n &&
                          cx_is_compressed_frame(second[0]) && (!coded || lz_length < L);
  if (lz_shorter) {
    std::memcpy(buffers.out, second, lz_length);
    return {lz_length, false};
  }
  if (coded) return {L, false};
  // stored = true tells the caller to take the bytes from buffers.in, not buffers.out.
  return {static_cast<uint16_t>(n + 1), true};
}

}  // namespace plica
