// The coding of one method-3 block, shared by the encoder and the decoder:
// pixel_coder.cpp includes this file twice, in two namespaces, once as it is
// and once compiled for AVX2 with CX_PIXEL_BLOCK_AVX2 set, which changes how
// the mixer's sums are taken but not their values. So there is no include
// guard, and every name here lives in the namespace of the inclusion.

int clamp_dot(int64_t dot) {
  const int64_t shifted = dot >> 16;
  return static_cast<int>(shifted > 2047 ? 2047 : shifted < -2047 ? -2047 : shifted);
}

int32_t clamp_weight(int32_t w) {
  return w > kWeightLimit - 1 ? kWeightLimit - 1 : w < -kWeightLimit ? -kWeightLimit : w;
}

// Over the first Inputs inputs: any further ones are 0, and so are their weights.
template <unsigned Inputs>
int mix_dot(const int32_t* weights, const int* inputs) {
  int64_t sum = 0;
  for (unsigned i = 0; i < Inputs; ++i) sum += static_cast<int64_t>(weights[i]) * inputs[i];
  return clamp_dot(sum);
}

template <unsigned Inputs>
void mix_train(int32_t* weights, const int* inputs, int error) {
  for (unsigned i = 0; i < Inputs; ++i)
    weights[i] = clamp_weight(weights[i] + ((inputs[i] * error) >> 14));
}

#if CX_PIXEL_BLOCK_AVX2
// A decision's inputs in one register: lane m the counter of table m, then
// its stretch; with six tables lane 6 is the bias and lane 7 is 0, with
// eight the bias is the ninth input, taken on its own.
template <unsigned Models>
class Decision {
 public:
  void read(uint32_t* const* base, unsigned slot) {
    uint32_t c[8] = {};
    int x[8] = {}, rate[8] = {};
    for (unsigned m = 0; m < Models; ++m) {
      c[m] = base[m][slot];
      x[m] = Counter::stretch(c[m]);
      rate[m] = kRates[c[m] & 1023];
    }
    if constexpr (Models < 8) x[6] = kBias;
    auto lane = [](const auto* v, unsigned m) { return static_cast<int>(v[m]); };
    counters_ = _mm256_setr_epi32(lane(c, 0), lane(c, 1), lane(c, 2), lane(c, 3), lane(c, 4),
                                  lane(c, 5), lane(c, 6), lane(c, 7));
    x_ = _mm256_setr_epi32(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
    rates_ =
        _mm256_setr_epi32(rate[0], rate[1], rate[2], rate[3], rate[4], rate[5], rate[6], rate[7]);
  }

  int dot(const int32_t* weights) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    const __m256i even = _mm256_mul_epi32(w, x_);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(w, 32), _mm256_srli_epi64(x_, 32));
    const __m256i four = _mm256_add_epi64(even, odd);
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
    int64_t sum = _mm_cvtsi128_si64(two) + _mm_extract_epi64(two, 1);
    if constexpr (Models == 8) sum += static_cast<int64_t>(weights[8]) * kBias;
    return clamp_dot(sum);
  }

  void train(int32_t* weights, int error) const {
    auto* at = reinterpret_cast<__m256i*>(weights);
    const __m256i step = _mm256_srai_epi32(_mm256_mullo_epi32(x_, _mm256_set1_epi32(error)), 14);
    const __m256i w = _mm256_add_epi32(_mm256_loadu_si256(at), step);
    _mm256_storeu_si256(at,
                        _mm256_max_epi32(_mm256_min_epi32(w, _mm256_set1_epi32(kWeightLimit - 1)),
                                         _mm256_set1_epi32(-kWeightLimit)));
    if constexpr (Models == 8) weights[8] = clamp_weight(weights[8] + ((kBias * error) >> 14));
  }

  // Counter::updated in every lane: the step (target - p) * rate >> 16 needs
  // 38 bits, so it is taken in 64 bits, even lanes and odd lanes apart. As
  // the probability stays within its 22 bits and the count within its 10,
  // the stored word moves by step << 10 and one more count until the limit.
  void update(uint32_t* const* base, unsigned slot, int bit) const {
    const __m256i plain =
        _mm256_xor_si256(counters_, _mm256_set1_epi32(static_cast<int>(Counter::kFlip)));
    const __m256i p = _mm256_srli_epi32(plain, 10);
    const __m256i n = _mm256_and_si256(plain, _mm256_set1_epi32(1023));
    const __m256i rate = rates_;
    const __m256i d = _mm256_sub_epi32(_mm256_set1_epi32(bit ? (1 << 22) - 1 : 0), p);
    const __m256i even = _mm256_mul_epi32(d, rate);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(rate, 32));
    const __m256i step =
        _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA);
    const __m256i counting = _mm256_cmpgt_epi32(_mm256_set1_epi32(kCountLimit), n);
    const __m256i moved =
        _mm256_sub_epi32(_mm256_add_epi32(counters_, _mm256_slli_epi32(step, 10)), counting);
    alignas(32) uint32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), moved);
    for (unsigned m = 0; m < Models; ++m) base[m][slot] = out[m];
  }

 private:
  __m256i counters_, x_, rates_;
};
#else
// A decision's inputs: the counters of its tables, their stretches and the bias.
template <unsigned Models>
class Decision {
  static constexpr unsigned kUsed = Models + 1;

 public:
  void read(uint32_t* const* base, unsigned slot) {
    for (unsigned m = 0; m < Models; ++m) {
      counters_[m] = base[m][slot];
      x_[m] = Counter::stretch(counters_[m]);
    }
    x_[Models] = kBias;
  }
  int dot(const int32_t* weights) const { return mix_dot<kUsed>(weights, x_); }
  void train(int32_t* weights, int error) const { mix_train<kUsed>(weights, x_, error); }
  void update(uint32_t* const* base, unsigned slot, int bit) const {
    for (unsigned m = 0; m < Models; ++m) base[m][slot] = Counter::updated(counters_[m], bit);
  }

 private:
  uint32_t counters_[Models];
  int x_[kInputs] = {};
};
#endif

int clamp_p(int p) { return p < 1 ? 1 : p > 4095 ? 4095 : p; }

// Models: the tables a pixel's bits are predicted from, 6 or 8 by profile.
// The mixer's bias input follows the tables' inputs. With Repeats a pixel
// is first coded as a repeat of W or not, and its bits have no map.
template <typename Coder, unsigned Models, bool Repeats>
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
        for (unsigned m = 0; m < kByteModels; ++m) x[m] = Counter::stretch(base[m][slot]);
        x[Models] = kBias;
        int32_t* weights = s_.byte_weights[i];
        const int p_set = squash_of(mix_dot<kUsed>(weights, x));
        const int bit = coder_.code(static_cast<int>(value >> (7 - i)) & 1,
                                    static_cast<uint32_t>(clamp_p(p_set)));
        for (unsigned m = 0; m < kByteModels; ++m)
          base[m][slot] = Counter::updated(base[m][slot], bit);
        mix_train<kUsed>(weights, x, ((bit << 12) - p_set) * kLearningRate);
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
    unsigned run = 0;  // how many bytes before W in its row equal W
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
                              t + 1 >= 2 * stride ? at[t + 1 - 2 * stride] : kOutside,
                              0};
        pixel(from + t, {w, n, nw, ne, ww, nn, run_class(run)}, t + 1 < segment.length && c < width,
              next);
        // The next pixel's W is this one: its run grows when this one is W.
        run = column >= 1 && t >= 1 && at[t] == at[t - 1] ? run + 1 : 0;
      }
      if (++column == stride) column = 0;
    }
  }

 private:
  struct Neighbours {
    unsigned w, n, nw, ne, ww, nn;
    unsigned run_class;  // of the bytes equal to W before it in the row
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

  // The next pixel's first buckets if this pixel is value: asked for while
  // this one is coded (for both values its last bit can give it), so they
  // are there when the next pixel needs them.
  void prefetch_next(Neighbours next, unsigned value) const {
    next.w = value;
    uint32_t h[Models];
    contexts(h, next);
    for (unsigned m = 0; m < Models; ++m)
      __builtin_prefetch(&s_.counters[m][bucket_of(h[m], 0) * kBucketSlots]);
  }

  // One decision of a pixel, from counter slot of the tables' buckets at
  // base, the two weight sets and, when the decision has one, a row of a
  // probability map; returns the bit.
  int decide(uint32_t* const* base, unsigned slot, int32_t* by_node, int32_t* by_pattern,
             uint16_t* points, int bit_wanted) {
    Decision<Models> decision;
    decision.read(base, slot);
    const int dot_node = decision.dot(by_node), dot_pattern = decision.dot(by_pattern);
    const int p_node = squash_of(dot_node), p_pattern = squash_of(dot_pattern);
    const int mixed = (dot_node + dot_pattern) >> 1;
    int p = clamp_p(squash_of(mixed)), j = 0, weight = 0;
    if (points != nullptr) {
      const int s = stretch_of_squash(mixed) + 2048;
      j = s >> 7, weight = s & 127;
      const int p_map = (points[j] * (128 - weight) + points[j + 1] * weight) >> 11;
      p = clamp_p((squash_of(mixed) + 3 * p_map) >> 2);
    }
    const int bit = coder_.code(bit_wanted, static_cast<uint32_t>(p));
    decision.update(base, slot, bit);
    decision.train(by_node, ((bit << 12) - p_node) * kLearningRate);
    decision.train(by_pattern, ((bit << 12) - p_pattern) * kLearningRate);
    if (points != nullptr) {
      uint16_t& nearer = points[j + (weight >> 6)];
      nearer = static_cast<uint16_t>(nearer + (((bit ? 65535 : 0) - nearer) >> kMapRate));
    }
    return bit;
  }

  void pixel(unsigned position, const Neighbours& a, bool next_is_pixel, const Neighbours& next) {
    const unsigned w = a.w, n = a.n, nw = a.nw, ne = a.ne;
    uint32_t h[Models];
    contexts(h, a);
    const unsigned pattern = (w == n) | (w == nw) << 1 | (n == ne) << 2 | (n == nw) << 3;
    const unsigned same = w == n;
    const unsigned value = out_ ? 0 : seen_[position];
    uint32_t* base[Models] = {};
    if (Repeats && w != kOutside && k_ >= 2) {
      // The next pixel's first buckets as they are when this one repeats W.
      if (next_is_pixel) prefetch_next(next, w);
      for (unsigned m = 0; m < Models; ++m)
        base[m] = &s_.counters[m][bucket_of(h[m], 0) * kBucketSlots];
      const int repeat =
          decide(base, 0, s_.run_weights[a.run_class], s_.repeat_pattern_weights[pattern],
                 s_.repeat_map[a.run_class * 2 + same], value == w);
      if (repeat) {
        if (out_) out_[position] = static_cast<uint8_t>(w);
        return;
      }
    }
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
      if (i + 1 == k_ && next_is_pixel)
        for (unsigned bit = 0; bit < 2; ++bit) prefetch_next(next, node * 2 + bit - (1u << k_));
      const unsigned w_bit = w == kOutside ? 2 : (w >> (k_ - 1 - i)) & 1;
      uint16_t* points = Repeats ? nullptr : s_.map[(node * 3 + w_bit) * 2 + same];
      const int bit =
          decide(base, slot, s_.node_weights[node], s_.pattern_weights[pattern * kMaxIndexBits + i],
                 points, static_cast<int>(value >> (k_ - 1 - i)) & 1);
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

template <unsigned Models, bool Repeats, typename Coder>
void code_with(Coder& coder, PixelState& state, const uint8_t* seen, uint8_t* out, unsigned k,
               const cx_segment* segments, unsigned count) {
  state.reset(Models);
  BlockCoder<Coder, Models, Repeats> block(coder, state, seen, out, k);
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
  if (profile == kProfileRepeat)
    code_with<kWideModels, true>(coder, state, seen, out, k, segments, count);
  else if (profile == kProfileWide)
    code_with<kWideModels, false>(coder, state, seen, out, k, segments, count);
  else
    code_with<kModels, false>(coder, state, seen, out, k, segments, count);
}
