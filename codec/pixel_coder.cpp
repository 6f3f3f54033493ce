// Method 3, the pixel coder: CX_COMPRESS_PIXELS and the method-3 half of
// CX_DECOMPRESS_ANY. One template (pixel_block.h) codes a block in either
// direction, so the encoder and the decoder cannot drift apart: the encoder
// hands each bit to its range coder, the decoder takes it from its own, and
// both update the same models with it afterwards.
//
// Every input is hostile to the decoder: the header is checked whole before
// any bit is decoded (segments that sum to the block's length and fit the
// capacity), neighbours are read only inside the current segment, and the
// decoded block must have consumed exactly the coded bytes and match the CRC
// in the header.
#include <cstddef>
#include <cstring>

#include "cx.h"
#include "pixel_model.h"
#include "pixel_paths.h"
#include "range_coder.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CX_PIXEL_AVX2 1
#include <immintrin.h>
#else
#define CX_PIXEL_AVX2 0
#endif

namespace cx {

namespace {

static_assert(sizeof(PixelState) + 64 <= CX_PIXEL_WORK_SIZE, "the work area holds the models");

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void write16(uint8_t* p, unsigned value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

PixelState* state_in(uint8_t* work) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(work);
  return reinterpret_cast<PixelState*>(work + ((64 - (at & 63)) & 63));
}

// The coder twice: for any x86-64 (or other) processor, and with AVX2 for
// the mixer, which the processor is asked for once per block. Both compute
// the same numbers, so they write and read the same bytes.
namespace baseline {
#include "pixel_block.h"
}  // namespace baseline

#if CX_PIXEL_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define CX_PIXEL_BLOCK_AVX2 1
#include "pixel_block.h"
#undef CX_PIXEL_BLOCK_AVX2
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

template <typename Coder>
void code_segments(PixelPath path, Coder& coder, unsigned profile, PixelState& state,
                   const uint8_t* seen, uint8_t* out, unsigned k, const cx_segment* segments,
                   unsigned count) {
#if CX_PIXEL_AVX2
  if (path == PixelPath::avx2)
    return avx2::code_segments(coder, profile, state, seen, out, k, segments, count);
#endif
  (void)path;
  baseline::code_segments(coder, profile, state, seen, out, k, segments, count);
}

// A segment list that describes a block of length bytes.
bool segments_fit(const cx_segment* segments, unsigned count, unsigned length) {
  if (count == 0) return false;
  unsigned total = 0;
  for (unsigned i = 0; i < count; ++i) {
    const cx_segment& s = segments[i];
    if (s.length == 0) return false;
    if (s.stride != 0 && (s.width == 0 || s.width > s.stride || s.column >= s.stride)) return false;
    total += s.length;
  }
  return total == length;
}

unsigned header_length(const cx_segment* segments, unsigned count) {
  unsigned length = kHeaderBytes;
  for (unsigned i = 0; i < count; ++i)
    length += segments[i].stride == 0 ? kByteSegmentBytes : kRowSegmentBytes;
  return length;
}

uint16_t store(uint8_t* dest, uint16_t capacity, const uint8_t* source, uint16_t length) {
  if (length + 1u > capacity) return CX_TOO_LONG;
  dest[0] = static_cast<uint8_t>(kPixelMethod | kProfileStored << kProfileShift);
  std::memcpy(dest + 1, source, length);
  return static_cast<uint16_t>(length + 1u);
}

}  // namespace

}  // namespace cx

using namespace cx;

bool cx::pixel_path_runs(PixelPath path) {
#if CX_PIXEL_AVX2
  if (path == PixelPath::avx2) return __builtin_cpu_supports("avx2");
#endif
  return path == PixelPath::baseline;
}

namespace {

PixelPath fastest_path() {
  return pixel_path_runs(PixelPath::avx2) ? PixelPath::avx2 : PixelPath::baseline;
}

}  // namespace

uint16_t CX_COMPRESS_PIXELS(uint16_t profile, uint8_t* dest, uint16_t capacity,
                            const uint8_t* source, uint16_t length, const cx_segment* segments,
                            uint16_t segment_count, uint8_t* work, uint32_t workSize) {
  return compress_pixels_on(fastest_path(), profile, dest, capacity, source, length, segments,
                            segment_count, work, workSize);
}

uint16_t cx::compress_pixels_on(PixelPath path, uint16_t profile, uint8_t* dest, uint16_t capacity,
                                const uint8_t* source, uint16_t length, const cx_segment* segments,
                                uint16_t segment_count, uint8_t* work, uint32_t workSize) {
  if (!pixel_path_runs(path)) return CX_UNSUPPORTED;
  if (workSize < CX_PIXEL_WORK_SIZE || reinterpret_cast<uintptr_t>(work) % 8 != 0)
    return CX_BAD_WORK;
  if (length > CX_MAX_BLOCK || capacity > CX_MAX_BLOCK) return CX_TOO_LONG;
  if (!coded_profile(profile)) return CX_UNSUPPORTED;
  if (!segments_fit(segments, segment_count, length)) return CX_MALFORMED;
  unsigned largest = 1;
  unsigned from = 0;
  for (unsigned i = 0; i < segment_count; ++i) {
    if (segments[i].stride != 0)
      for (unsigned t = 0; t < segments[i].length; ++t)
        largest = source[from + t] > largest ? source[from + t] : largest;
    from += segments[i].length;
  }
  unsigned k = 1;
  while ((largest >> k) != 0) ++k;

  // The coded form is kept only when it is shorter than the stored one.
  const unsigned head = header_length(segments, segment_count);
  const unsigned room = (capacity < length + 1u ? capacity : length + 1u);
  if (head < room) {
    RangeEncoder coder(dest + head, room - 1 - head);
    code_segments(path, coder, profile, *state_in(work), source, nullptr, k, segments,
                  segment_count);
    coder.finish();
    if (!coder.overflowed()) {
      dest[0] = static_cast<uint8_t>(kPixelMethod | profile << kProfileShift);
      write16(dest + 1, length);
      write16(dest + 3, CX_CRC(source, length));
      dest[5] = static_cast<uint8_t>(k);
      write16(dest + 6, segment_count);
      uint8_t* at = dest + kHeaderBytes;
      for (unsigned i = 0; i < segment_count; ++i) {
        const cx_segment& s = segments[i];
        write16(at, s.length);
        write16(at + 2, s.stride);
        if (s.stride != 0) {
          write16(at + 4, s.width);
          write16(at + 6, s.column);
        }
        at += s.stride == 0 ? kByteSegmentBytes : kRowSegmentBytes;
      }
      return static_cast<uint16_t>(head + coder.written());
    }
  }
  return store(dest, capacity, source, length);
}

namespace {

uint16_t decompress_pixels(PixelPath path, uint8_t* dest, uint16_t capacity, const uint8_t* source,
                           uint16_t sourceLength, uint8_t* work) {
  const unsigned profile = source[0] >> kProfileShift;
  if (profile == kProfileStored) {
    const unsigned length = sourceLength - 1u;
    if (length == 0 || length > capacity) return CX_MALFORMED;
    std::memcpy(dest, source + 1, length);
    return static_cast<uint16_t>(length);
  }
  if (!coded_profile(profile)) return CX_UNSUPPORTED;
  if (sourceLength < kHeaderBytes) return CX_MALFORMED;
  const unsigned length = read16(source + 1), k = source[5], count = read16(source + 6);
  if (length == 0 || length > capacity || k == 0 || k > kMaxIndexBits || count == 0)
    return CX_MALFORMED;
  // At most one segment per byte of the block, each at least four header bytes.
  if (count > length || kHeaderBytes + kByteSegmentBytes * count > sourceLength)
    return CX_MALFORMED;
  PixelState& state = *state_in(work);
  cx_segment* segments = state.segments;
  unsigned at = kHeaderBytes;
  for (unsigned i = 0; i < count; ++i) {
    if (at + kByteSegmentBytes > sourceLength) return CX_MALFORMED;
    cx_segment& s = segments[i];
    s.length = read16(source + at);
    s.stride = read16(source + at + 2);
    s.width = s.column = 0;
    if (s.stride != 0) {
      if (at + kRowSegmentBytes > sourceLength) return CX_MALFORMED;
      s.width = read16(source + at + 4);
      s.column = read16(source + at + 6);
    }
    at += s.stride == 0 ? kByteSegmentBytes : kRowSegmentBytes;
  }
  if (!segments_fit(segments, count, length)) return CX_MALFORMED;
  RangeDecoder coder(source + at, sourceLength - at);
  code_segments(path, coder, profile, state, dest, dest, k, segments, count);
  if (coder.written() != sourceLength - at) return CX_MALFORMED;
  if (CX_CRC(dest, static_cast<uint16_t>(length)) != read16(source + 3)) return CX_MALFORMED;
  return static_cast<uint16_t>(length);
}

}  // namespace

uint16_t CX_DECOMPRESS_ANY(uint8_t* dest, uint16_t capacity, const uint8_t* source,
                           uint16_t sourceLength, uint8_t* work, uint32_t workSize) {
  if (sourceLength == 0) return CX_MALFORMED;
  if (!cx_is_pixel_frame(source[0])) {
    // The LZ77 decoder takes a 16-bit size and needs far less than any caller lends here.
    const uint32_t lent = workSize < 65534 ? workSize : 65534;
    return CX_DECOMPRESS(dest, capacity, source, sourceLength, work, static_cast<uint16_t>(lent));
  }
  return decompress_pixels_on(fastest_path(), dest, capacity, source, sourceLength, work, workSize);
}

uint16_t cx::decompress_pixels_on(PixelPath path, uint8_t* dest, uint16_t capacity,
                                  const uint8_t* source, uint16_t sourceLength, uint8_t* work,
                                  uint32_t workSize) {
  if (!pixel_path_runs(path)) return CX_UNSUPPORTED;
  if (sourceLength == 0 || !cx_is_pixel_frame(source[0])) return CX_MALFORMED;
  if (workSize < CX_PIXEL_WORK_SIZE || reinterpret_cast<uintptr_t>(work) % 8 != 0)
    return CX_BAD_WORK;
  if (sourceLength > CX_MAX_BLOCK) return CX_TOO_LONG;
  if (capacity > CX_MAX_BLOCK) capacity = CX_MAX_BLOCK;
  return decompress_pixels(path, dest, capacity, source, sourceLength, work);
}
