// CX_COMPRESS: the block encoder. A greedy parse by the match finder, written
// in method 4, 5, 6 or 7 as the level asks (docs/format.md, "Method numbers").
// Each level's method and hash selector are its row in encoders.h.
//
// The destination's first `capacity` bytes are zeroed once; from then on
// writing is OR-ing bits in. The capacity is tested only before each token, so
// the rest of that token, the two closing literals and the end code may land
// beyond it. Those bytes only ever belong to a block whose result is n.
#include <cstdint>
#include <cstring>

#include "bitstream.h"
#include "cx.h"
#include "encoders.h"
#include "format.h"
#include "model.h"
#include "ring_match_finder.h"

namespace {

// The gamma code (docs/format.md, "The gamma code") of every value the
// encoder writes, 0 to 256, as one field: code and width per value.
struct GammaTables {
  uint32_t code[CX_SYMBOLS];
  uint8_t width[CX_SYMBOLS];
};

constexpr GammaTables make_gamma() {
  GammaTables t{};
  for (unsigned v = 0; v < CX_SYMBOLS; ++v) {
    unsigned k = 0;
    while ((v + 1) >> (k + 1)) ++k;
    unsigned low = v + 1 - (1u << k);
    t.code[v] = (1u << k) | (low << (k + 1));
    t.width[v] = static_cast<uint8_t>(2 * k + 1);
  }
  return t;
}

constexpr GammaTables kGamma = make_gamma();
static_assert(kGamma.width[0] == 1 && kGamma.code[0] == 1);
static_assert(kGamma.width[CX_END_SYMBOL] == 17 &&
              kGamma.code[CX_END_SYMBOL] == (0x100u | 1u << 9));

// A symbol through its model. Most of a block's symbols come after the
// models' freeze, when a symbol is one table look-up: that path is taken here
// without a call.
inline void encode_symbol(CxModel* model, uint16_t symbol, CxBitWriter& w) {
  if (!model->adaptive) {
    w.put(model->code(symbol), model->code_length(symbol));
    return;
  }
  CX_MODEL_ENCODE(model, symbol, w);
}

// Token writers by method. Distances stay below 65000, so a high byte is at
// most 253 and its gamma code at most 15 bits: gamma plus the low byte fits
// one 24-bit field.
template <unsigned Method>
struct Tokens {
  CxBitWriter w;
  CxModel* m1;
  CxModel* m2;
  CxModel* m3;

  void literal(uint8_t c) {
    if constexpr (cx_method_gamma_tokens(Method)) {
      w.put(uint32_t{c} << 1, 9);
    } else {
      encode_symbol(m1, CX_LITERAL_SYMBOL, w);
      if constexpr (cx_method_literal_model(Method))
        encode_symbol(m3, c, w);
      else
        w.put(c, 8);
    }
  }

  // Methods 4 and 5: the flag bit 1, then the gamma code of the symbol
  // itself (4) or of its rank in the rank list, which is then bumped (5).
  void flagged(unsigned symbol) {
    unsigned v = symbol;
    if constexpr (Method == CX_METHOD_RANK_LIST) {
      v = m1->rankOf[symbol];
      CX_RANK_BUMP(m1, static_cast<uint16_t>(v));
    }
    w.put(1u | kGamma.code[v] << 1, 1u + kGamma.width[v]);
  }

  void match(unsigned length, unsigned distance) {
    const unsigned symbol = length - CX_MIN_MATCH;
    if constexpr (cx_method_gamma_tokens(Method)) {
      flagged(symbol);
      if (length > CX_MIN_MATCH) {
        const unsigned high = distance >> 8;
        w.put(kGamma.code[high] | (distance & 0xFFu) << kGamma.width[high],
              kGamma.width[high] + 8u);
      } else {
        w.put(distance, 8);
      }
    } else {
      encode_symbol(m1, static_cast<uint16_t>(symbol), w);
      if (length > CX_MIN_MATCH) encode_symbol(m2, static_cast<uint16_t>(distance >> 8), w);
      w.put(distance & 0xFFu, 8);
    }
  }

  void end() {
    if constexpr (cx_method_gamma_tokens(Method)) {
      flagged(CX_END_SYMBOL);
    } else {
      encode_symbol(m1, CX_END_SYMBOL, w);
    }
  }
};

template <unsigned Method>
uint16_t encode_block(uint16_t K, uint8_t* dest, uint16_t capacity, const uint8_t* src, uint16_t n,
                      uint8_t* work, uint16_t workSize) {
  if (n < 2) return n;
  constexpr unsigned M = cx_method_models(Method);

  Tokens<Method> out{{dest, 0, 0},
                     cx_model_at(work, CX_TOKEN_MODEL),
                     cx_model_at(work, CX_HIGH_MODEL),
                     cx_model_at(work, CX_LITERAL_MODEL)};
  if constexpr (M >= 1) CX_MODEL_INIT(out.m1, CX_TOKEN_LIMIT);
  if constexpr (M >= 2) CX_MODEL_INIT(out.m2, CX_HIGH_LIMIT);
  if constexpr (M >= 3) CX_MODEL_INIT(out.m3, CX_LITERAL_LIMIT);

  const uint16_t buckets = cx::mf_buckets(K);
  const uint16_t depth = cx::mf_ring_depth(workSize, M, buckets);
  cx::RingMatchFinder finder;
  finder.reset(reinterpret_cast<uint16_t*>(work + CX_MODEL_BYTES * M), buckets, depth, K, src, n);

  std::memset(dest, 0, capacity);
  out.w.put(Method, CX_METHOD_BITS);

  uint16_t i = 0;
  const uint16_t last = n - 2;
  while (i < last && out.w.o < capacity) {
    const uint16_t s = i;
    // Most tokens are literals: the ring the next find walks is then that of
    // i + 1, loaded while this find runs.
    if (i + 1u < last) finder.prefetch(static_cast<uint16_t>(i + 1));
    const cx::Match m = finder.find(i);
    if (m.length) {
      out.match(m.length, i - m.position);
      i += m.length;
    } else {
      out.literal(src[i]);
      ++i;
    }
    if (i < last) finder.prefetch(i);
    finder.insert_token(s, i, m.bucket);
  }
  out.literal(src[n - 2]);
  out.literal(src[n - 1]);
  out.end();

  const uint32_t length = out.w.length();
  if (length > capacity || length >= n) return n;
  return static_cast<uint16_t>(length);
}

// A level's row at compile time: its method and hash selector.
template <CxEncoderId Id>
uint16_t encode_level(uint8_t* dest, uint16_t capacity, const uint8_t* source, uint16_t length,
                      uint8_t* work, uint16_t workSize) {
  constexpr const CxEncoder& row = kCxEncoders[Id];
  static_assert(row.entry == CxEntry::compress && row.pinned);
  return encode_block<cx_level_method(row)>(row.K, dest, capacity, source, length, work, workSize);
}

}  // namespace

uint16_t CX_COMPRESS(uint16_t level, uint8_t* dest, uint16_t capacity, const uint8_t* source,
                     uint16_t length, uint8_t* work, uint16_t workSize) {
  // The tables in the work area are 16-bit words.
  if (workSize < CX_ENCODE_WORK_MIN || workSize > CX_ENCODE_WORK_MAX ||
      reinterpret_cast<uintptr_t>(work) % 2 != 0)
    return CX_BAD_WORK;
  if (length > CX_MAX_BLOCK || capacity > CX_MAX_BLOCK) return CX_TOO_LONG;
  switch (level) {
    case kCxEncoders[CX_ENCODER_LEVEL1].argument:
      return encode_level<CX_ENCODER_LEVEL1>(dest, capacity, source, length, work, workSize);
    case kCxEncoders[CX_ENCODER_LEVEL2].argument:
      return encode_level<CX_ENCODER_LEVEL2>(dest, capacity, source, length, work, workSize);
    case kCxEncoders[CX_ENCODER_LEVEL3].argument:
      return encode_level<CX_ENCODER_LEVEL3>(dest, capacity, source, length, work, workSize);
    case kCxEncoders[CX_ENCODER_LEVEL4].argument:
      return encode_level<CX_ENCODER_LEVEL4>(dest, capacity, source, length, work, workSize);
    case kCxEncoders[CX_ENCODER_LEVEL5].argument:
      return encode_level<CX_ENCODER_LEVEL5>(dest, capacity, source, length, work, workSize);
    default:
      return CX_UNSUPPORTED;
  }
}
