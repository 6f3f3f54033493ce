// Method 3, the pixel coder: CX_COMPRESS_PIXELS and the method-3 half of
// CX_DECOMPRESS_ANY. One template codes a block in either direction, so the
// encoder and the decoder cannot drift apart: the encoder hands each bit to
// its range coder, the decoder takes it from its own, and both update the
// same models with it afterwards.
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
#include "range_coder.h"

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

int clamp_dot(int64_t dot) {
  const int64_t shifted = dot >> 16;
  return static_cast<int>(shifted > 2047 ? 2047 : shifted < -2047 ? -2047 : shifted);
}

// Over the first Inputs inputs: any further ones are 0, and so are their weights.
template <unsigned Inputs>
int dot(const int32_t* weights, const int* inputs) {
  int64_t sum = 0;
  for (unsigned i = 0; i < Inputs; ++i) sum += static_cast<int64_t>(weights[i]) * inputs[i];
  return clamp_dot(sum);
}

template <unsigned Inputs>
void train(int32_t* weights, const int* inputs, int error) {
  for (unsigned i = 0; i < Inputs; ++i) {
    const int32_t w = weights[i] + ((inputs[i] * error) >> 14);
    weights[i] = w > kWeightLimit - 1 ? kWeightLimit - 1 : w < -kWeightLimit ? -kWeightLimit : w;
  }
}

int clamp_p(int p) { return p < 1 ? 1 : p > 4095 ? 4095 : p; }

// Models: the tables a pixel's bits are predicted from, 6 or 8 by profile.
// The mixer's bias input follows the tables' inputs.
template <typename Coder, unsigned Models>
class BlockCoder {
  static constexpr unsigned kUsed = Models + 1;

 public:
  // seen: the block's bytes as far as they are known; the encoder's source,
  // the decoder's destination.
  BlockCoder(Coder& coder, PixelState& state, const uint8_t* seen, uint8_t* out, unsigned k)
      : coder_(coder), s_(state), seen_(seen), out_(out), k_(k) {}

  void bytes(unsigned from, unsigned length) {
    for (unsigned t = 0; t < length; ++t) {
      const unsigned c1 = t >= 1 ? seen_[from + t - 1] : kOutside;
      const unsigned c2 = t >= 2 ? seen_[from + t - 2] : kOutside;
      const uint32_t h[kByteModels] = {
          context_hash(kByteContextBase), context_hash(context_hash(kByteContextBase + 1), c1),
          context_hash(context_hash(context_hash(kByteContextBase + 2), c1), c2)};
      uint32_t* base[kByteModels] = {};
      const unsigned value = out_ ? 0 : seen_[from + t];
      unsigned node = 1, slot = 1;
      for (unsigned i = 0; i < 8; ++i) {
        if (i % 4 == 0) {
          for (unsigned m = 0; m < kByteModels; ++m)
            base[m] = &s_.counters[m][bucket_of(h[m], i == 0 ? 0 : 1 + (node - 16)) * kBucketSlots];
          slot = 1;
        }
        int x[kInputs] = {};
        for (unsigned m = 0; m < kByteModels; ++m) x[m] = kStretch[Counter::p12(base[m][slot])];
        x[Models] = kBias;
        int32_t* weights = s_.byte_weights[i];
        const int p_set = squash_of(dot<kUsed>(weights, x));
        const int bit = coder_.code(static_cast<int>(value >> (7 - i)) & 1,
                                    static_cast<uint32_t>(clamp_p(p_set)));
        for (unsigned m = 0; m < kByteModels; ++m)
          base[m][slot] = Counter::updated(base[m][slot], bit);
        train<kUsed>(weights, x, ((bit << 12) - p_set) * kLearningRate);
        node = node * 2 + static_cast<unsigned>(bit);
        slot = slot * 2 + static_cast<unsigned>(bit);
      }
      if (out_) out_[from + t] = static_cast<uint8_t>(node - 256);
    }
  }

  void rows(unsigned from, const cx_segment& segment) {
    const unsigned stride = segment.stride, width = segment.width;
    unsigned column = segment.column;
    const uint8_t* at = seen_ + from;
    for (unsigned t = 0; t < segment.length; ++t) {
      if (column >= width)
        pad(from + t);
      else {
        const unsigned w = column >= 1 && t >= 1 ? at[t - 1] : kOutside;
        const unsigned n = t >= stride ? at[t - stride] : kOutside;
        const unsigned nw = column >= 1 && t >= stride + 1 ? at[t - stride - 1] : kOutside;
        const unsigned ne = column + 1 < width && t + 1 >= stride ? at[t + 1 - stride] : kOutside;
        const unsigned ww = column >= 2 && t >= 2 ? at[t - 2] : kOutside;
        const unsigned nn = t >= 2 * stride ? at[t - 2 * stride] : kOutside;
        // The next pixel's neighbours but W, which this pixel will be (and
        // its WW this pixel's W).
        const unsigned c = column + 1;
        const Neighbours next{kOutside,
                              t + 1 >= stride ? at[t + 1 - stride] : kOutside,
                              t + 1 >= stride + 1 ? at[t - stride] : kOutside,
                              c + 1 < width && t + 2 >= stride ? at[t + 2 - stride] : kOutside,
                              w,
                              t + 1 >= 2 * stride ? at[t + 1 - 2 * stride] : kOutside};
        pixel(from + t, {w, n, nw, ne, ww, nn}, t + 1 < segment.length && c < width, next);
      }
      if (++column == stride) column = 0;
    }
  }

 private:
  struct Neighbours {
    unsigned w, n, nw, ne, ww, nn;
  };

  void pad(unsigned position) {
    const unsigned value = out_ ? 0 : seen_[position];
    unsigned node = 1;
    for (unsigned i = 0; i < k_; ++i) {
      uint32_t& counter = s_.pad_counters[node];
      const int p = clamp_p(Counter::p12(counter));
      const int bit =
          coder_.code(static_cast<int>(value >> (k_ - 1 - i)) & 1, static_cast<uint32_t>(p));
      counter = Counter::updated(counter, bit);
      node = node * 2 + static_cast<unsigned>(bit);
    }
    if (out_) out_[position] = static_cast<uint8_t>(node - (1u << k_));
  }

  static void contexts(uint32_t* h, const Neighbours& a) {
    const unsigned w = a.w, n = a.n, nw = a.nw, ne = a.ne;
    h[0] = context_hash(0);
    h[1] = context_hash(context_hash(1), w);
    h[2] = context_hash(context_hash(2), n);
    h[3] = context_hash(context_hash(context_hash(3), w), n);
    h[4] = context_hash(context_hash(context_hash(context_hash(4), w), n), ne);
    h[5] = context_hash(context_hash(context_hash(context_hash(context_hash(5), w), n), nw), ne);
    if constexpr (Models == kWideModels) {
      h[6] = context_hash(context_hash(context_hash(kWideContextBase), w), a.ww);
      h[7] = context_hash(context_hash(context_hash(kWideContextBase + 1), n), a.nn);
    }
  }

  // The next pixel's first buckets, for both values this pixel's last bit
  // can give it: asked for while that bit is coded, so they are there when
  // the next pixel needs them.
  void prefetch_next(Neighbours next, unsigned node) const {
    for (unsigned bit = 0; bit < 2; ++bit) {
      next.w = node * 2 + bit - (1u << k_);
      uint32_t h[Models];
      contexts(h, next);
      for (unsigned m = 0; m < Models; ++m)
        __builtin_prefetch(&s_.counters[m][bucket_of(h[m], 0) * kBucketSlots]);
    }
  }

  void pixel(unsigned position, const Neighbours& a, bool next_is_pixel, const Neighbours& next) {
    const unsigned w = a.w, n = a.n, nw = a.nw, ne = a.ne;
    uint32_t h[Models];
    contexts(h, a);
    const unsigned pattern = (w == n) | (w == nw) << 1 | (n == ne) << 2 | (n == nw) << 3;
    const unsigned same = w == n;
    const unsigned value = out_ ? 0 : seen_[position];
    uint32_t* base[Models] = {};
    unsigned node = 1, slot = 1;
    for (unsigned i = 0; i < k_; ++i) {
      if (i % 4 == 0) {
        for (unsigned m = 0; m < Models; ++m)
          base[m] = &s_.counters[m][bucket_of(h[m], i == 0 ? 0 : 1 + (node - 16)) * kBucketSlots];
        slot = 1;
      } else if (i == 2 && k_ > 4) {
        // The second nibble's buckets are one of four: asked for while the
        // first nibble's last two bits are coded.
        for (unsigned m = 0; m < Models; ++m)
          for (unsigned bits = 0; bits < 4; ++bits)
            __builtin_prefetch(
                &s_.counters[m][bucket_of(h[m], 1 + (node * 4 + bits - 16)) * kBucketSlots]);
      }
      if (i + 1 == k_ && next_is_pixel) prefetch_next(next, node);
      int x[kInputs] = {};
      for (unsigned m = 0; m < Models; ++m) x[m] = kStretch[Counter::p12(base[m][slot])];
      x[Models] = kBias;
      int32_t* by_node = s_.node_weights[node];
      int32_t* by_pattern = s_.pattern_weights[pattern * kMaxIndexBits + i];
      const int dot_node = dot<kUsed>(by_node, x), dot_pattern = dot<kUsed>(by_pattern, x);
      const int p_node = squash_of(dot_node), p_pattern = squash_of(dot_pattern);
      const int p_mix = squash_of((dot_node + dot_pattern) >> 1);
      const unsigned w_bit = w == kOutside ? 2 : (w >> (k_ - 1 - i)) & 1;
      uint16_t* points = s_.map[(node * 3 + w_bit) * 2 + same];
      const int s = kStretch[p_mix] + 2048;
      const int j = s >> 7, weight = s & 127;
      const int p_map = (points[j] * (128 - weight) + points[j + 1] * weight) >> 11;
      const int p = clamp_p((p_mix + 3 * p_map) >> 2);
      const int bit =
          coder_.code(static_cast<int>(value >> (k_ - 1 - i)) & 1, static_cast<uint32_t>(p));
      for (unsigned m = 0; m < Models; ++m) base[m][slot] = Counter::updated(base[m][slot], bit);
      train<kUsed>(by_node, x, ((bit << 12) - p_node) * kLearningRate);
      train<kUsed>(by_pattern, x, ((bit << 12) - p_pattern) * kLearningRate);
      uint16_t& nearer = points[j + (weight >> 6)];
      nearer = static_cast<uint16_t>(nearer + (((bit ? 65535 : 0) - nearer) >> kMapRate));
      node = node * 2 + static_cast<unsigned>(bit);
      slot = slot * 2 + static_cast<unsigned>(bit);
    }
    if (out_) out_[position] = static_cast<uint8_t>(node - (1u << k_));
  }

  Coder& coder_;
  PixelState& s_;
  const uint8_t* seen_;
  uint8_t* out_;  // null when encoding
  unsigned k_;
};

template <unsigned Models, typename Coder>
void code_with(Coder& coder, PixelState& state, const uint8_t* seen, uint8_t* out, unsigned k,
               const cx_segment* segments, unsigned count) {
  state.reset(Models);
  BlockCoder<Coder, Models> block(coder, state, seen, out, k);
  unsigned from = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (segments[i].stride == 0)
      block.bytes(from, segments[i].length);
    else
      block.rows(from, segments[i]);
    from += segments[i].length;
  }
}

// The profile is one the caller has checked.
template <typename Coder>
void code_segments(Coder& coder, unsigned profile, PixelState& state, const uint8_t* seen,
                   uint8_t* out, unsigned k, const cx_segment* segments, unsigned count) {
  if (profile == kProfileWide)
    code_with<kWideModels>(coder, state, seen, out, k, segments, count);
  else
    code_with<kModels>(coder, state, seen, out, k, segments, count);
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

uint16_t CX_COMPRESS_PIXELS(uint16_t profile, uint8_t* dest, uint16_t capacity,
                            const uint8_t* source, uint16_t length, const cx_segment* segments,
                            uint16_t segment_count, uint8_t* work, uint32_t workSize) {
  if (workSize < CX_PIXEL_WORK_SIZE || reinterpret_cast<uintptr_t>(work) % 8 != 0)
    return CX_BAD_WORK;
  if (length > CX_MAX_BLOCK || capacity > CX_MAX_BLOCK) return CX_TOO_LONG;
  if (profile != kProfileMid && profile != kProfileWide) return CX_UNSUPPORTED;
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
    code_segments(coder, profile, *state_in(work), source, nullptr, k, segments, segment_count);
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

uint16_t decompress_pixels(uint8_t* dest, uint16_t capacity, const uint8_t* source,
                           uint16_t sourceLength, uint8_t* work) {
  const unsigned profile = source[0] >> kProfileShift;
  if (profile == kProfileStored) {
    const unsigned length = sourceLength - 1u;
    if (length == 0 || length > capacity) return CX_MALFORMED;
    std::memcpy(dest, source + 1, length);
    return static_cast<uint16_t>(length);
  }
  if (profile != kProfileMid && profile != kProfileWide) return CX_UNSUPPORTED;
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
  code_segments(coder, profile, state, dest, dest, k, segments, count);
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
  if (workSize < CX_PIXEL_WORK_SIZE || reinterpret_cast<uintptr_t>(work) % 8 != 0)
    return CX_BAD_WORK;
  if (sourceLength > CX_MAX_BLOCK) return CX_TOO_LONG;
  if (capacity > CX_MAX_BLOCK) capacity = CX_MAX_BLOCK;
  return decompress_pixels(dest, capacity, source, sourceLength, work);
}
