// CX_DECOMPRESS: restores one compressed block of any of the four methods
// (docs/format.md, "The compressed block").
//
// Every input is hostile. The bit reader never looks at a byte at or beyond
// sourceLength and reads zero bits there, so a malformed block that runs on
// past its end sees only zeros until a source test stops it; every token has
// a bounded number of bits, so that comes soon. Output is written only below
// capacity, and a match may not reach before the first output byte.
//
// The source tests differ by method (docs/format.md, "Where decoding
// stops"), and both forms are kept exactly, because stored blocks decode by
// them.
//
// Once a model has frozen, its codes are fixed, and the decoder looks them up
// in a table of the next kTableBits bits kept in its own locals (codes longer
// than that continue down the model's decode tree). The table is derived from
// the tree, so it yields exactly the tree's symbols.
#include <cstring>

#include "bitstream.h"
#include "cx.h"
#include "format.h"
#include "model.h"

namespace {

constexpr unsigned kTableBits = 10;
constexpr uint16_t kNodeFlag = 0x8000;  // entry continues at a tree node

// One frozen model's lookup table: for each value of the next kTableBits
// bits, either (length << 9 | symbol) of a code of that many bits or fewer,
// or kNodeFlag | node for the node reached after kTableBits bits.
struct FrozenTable {
  uint16_t entry[1u << kTableBits];

  void fill(const CxModel* m, unsigned node, unsigned depth, unsigned path) {
    if (node >= CX_LEAF) {
      const uint16_t value = static_cast<uint16_t>((depth << 9) | (node - CX_LEAF));
      for (unsigned rest = 0; rest < (1u << (kTableBits - depth)); ++rest)
        entry[path | (rest << depth)] = value;
      return;
    }
    if (depth == kTableBits) {
      entry[path] = static_cast<uint16_t>(kNodeFlag | node);
      return;
    }
    fill(m, m->left_child(node), depth + 1, path);
    fill(m, m->right_child(node), depth + 1, path | (1u << depth));
  }
};

// A model with the decoder's table beside it.
struct Coder {
  CxModel* model;
  FrozenTable table;    // filled at the freeze, not before
  CxSplitGuess splits;  // used until the freeze

  explicit Coder(CxModel* m) : model(m) { splits.clear(); }

  uint16_t decode(CxBitReader& in) {
    if (model->adaptive) {
      const uint16_t symbol = cx_model_decode_guided(model, in, splits);
      if (!model->adaptive) table.fill(model, model->tree_root(), 0, 0);
      return symbol;
    }
    const uint16_t e = table.entry[in.peek(kTableBits)];
    if (!(e & kNodeFlag)) {
      in.skip(e >> 9);
      return e & 0x1FF;
    }
    in.skip(kTableBits);
    return cx_tree_walk(model, e & 0x1FF, in);
  }
};

// The gamma code (docs/format.md, "The gamma code"), read from one peek of
// 17 bits. After eight zeros the bit that must be the 1 is passed over
// unexamined, as stored blocks expect.
inline unsigned read_gamma(CxBitReader& in) {
  const uint32_t x = static_cast<uint32_t>(in.peek(17));
  if (x & 1u) {
    in.skip(1);
    return 0;
  }
  const uint32_t zeros = (x >> 1) & 0x7Fu;
  unsigned k, used;
  if (zeros == 0) {
    k = 8;
    used = 9;  // first zero, seven zeros, and the eighth bit unexamined
  } else {
    k = static_cast<unsigned>(__builtin_ctz(zeros)) + 1;
    used = k + 1;
  }
  const unsigned m = (x >> used) & ((1u << k) - 1u);
  in.skip(used + k);
  return (1u << k) - 1u + m;
}

// Copies a match of n bytes from distance d (1 <= d <= p) as a forward
// byte-by-byte copy would, overlap included, writing nothing at or beyond
// limit (p + n <= limit). With room to spare and d >= 8 it moves 8-byte
// words, each read from bytes that are already final; the last word may run
// up to 7 bytes past n, into room the next tokens overwrite.
inline void copy_match(uint8_t* dest, unsigned p, unsigned d, unsigned n, unsigned limit) {
  uint8_t* to = dest + p;
  const uint8_t* from = to - d;
  if (d >= 8 && p + n + 8 <= limit) {
    for (unsigned i = 0; i < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, from + i, 8);
      std::memcpy(to + i, &w, 8);
    }
    return;
  }
  for (unsigned i = 0; i < n; ++i) to[i] = from[i];
}

// Methods 4 and 5. rank_list is model 1 for method 5, else null.
uint16_t decode_flagged(uint8_t* dest, unsigned capacity, CxBitReader& in, unsigned sourceLength,
                        CxModel* rank_list) {
  unsigned p = 0;
  bool test_next = true;
  for (;;) {
    const bool tested = test_next;
    if (tested && in.byte_index() > sourceLength) return CX_MALFORMED;
    if (p == capacity) return static_cast<uint16_t>(capacity);
    if (in.get_bit() == 0) {
      dest[p++] = static_cast<uint8_t>(in.get(8));
      test_next = !tested;
      continue;
    }
    unsigned v = read_gamma(in);
    if (rank_list) {
      const unsigned rank = v >= CX_SYMBOLS ? 0 : v;
      v = rank_list->symbolAt[rank];
      CX_RANK_BUMP(rank_list, static_cast<uint16_t>(rank));
    }
    if (v == CX_END_SYMBOL) return static_cast<uint16_t>(p);
    if (v > CX_END_SYMBOL) return CX_MALFORMED;
    const unsigned length = v + CX_MIN_MATCH;
    const unsigned high = length > CX_MIN_MATCH ? (read_gamma(in) & 0xFFu) : 0;
    const unsigned distance = high << 8 | in.get(8);
    if (distance == 0 || distance > p) return CX_MALFORMED;
    const unsigned n = length < capacity - p ? length : capacity - p;
    copy_match(dest, p, distance, n, capacity);
    p += n;
    test_next = true;
  }
}

// Methods 6 and 7.
uint16_t decode_modelled(uint8_t* dest, unsigned capacity, CxBitReader& in, unsigned sourceLength,
                         uint8_t* work, bool literal_model) {
  Coder tokens(cx_model_at(work, CX_TOKEN_MODEL));
  Coder highs(cx_model_at(work, CX_HIGH_MODEL));
  Coder literals(cx_model_at(work, CX_LITERAL_MODEL));
  CX_MODEL_INIT(tokens.model, CX_TOKEN_LIMIT);
  CX_MODEL_INIT(highs.model, CX_HIGH_LIMIT);
  if (literal_model) CX_MODEL_INIT(literals.model, CX_LITERAL_LIMIT);

  unsigned p = 0;
  for (;;) {
    if (in.byte_index() >= sourceLength) return CX_MALFORMED;
    const unsigned symbol = tokens.decode(in);
    if (symbol == CX_END_SYMBOL) return static_cast<uint16_t>(p);
    if (symbol == CX_LITERAL_SYMBOL) {
      if (p == capacity)
        return in.byte_index() < sourceLength ? static_cast<uint16_t>(p) : uint16_t{CX_MALFORMED};
      dest[p++] = static_cast<uint8_t>(literal_model ? literals.decode(in) : in.get(8));
      continue;
    }
    const unsigned length = symbol + CX_MIN_MATCH;
    const unsigned high = length > CX_MIN_MATCH ? (highs.decode(in) & 0xFFu) : 0;
    const unsigned distance = high << 8 | in.get(8);
    if (distance == 0 || distance > p) return CX_MALFORMED;
    const unsigned n = length < capacity - p ? length : capacity - p;
    copy_match(dest, p, distance, n, capacity);
    p += n;
    if (p == capacity)
      return in.byte_index() < sourceLength ? static_cast<uint16_t>(p) : uint16_t{CX_MALFORMED};
  }
}

}  // namespace

uint16_t CX_DECOMPRESS(uint8_t* dest, uint16_t capacity, const uint8_t* source,
                       uint16_t sourceLength, uint8_t* work, uint16_t workSize) {
  // With no source bytes the method bits read as zero, like every bit beyond
  // the source: method 0, not supported.
  const unsigned method = sourceLength ? cx_method_of(source[0]) : 0u;
  if (!cx_method_supported(method)) return CX_UNSUPPORTED;
  if (workSize < CX_DECODE_WORK_MIN || (reinterpret_cast<uintptr_t>(work) & 1u)) return CX_BAD_WORK;
  if (sourceLength > CX_MAX_BLOCK) return CX_TOO_LONG;
  const unsigned cap = capacity > CX_MAX_BLOCK ? unsigned{CX_MAX_BLOCK} : capacity;

  CxBitReader in(source, sourceLength, CX_METHOD_BITS);
  switch (method) {
    case CX_METHOD_PLAIN:
      return decode_flagged(dest, cap, in, sourceLength, nullptr);
    case CX_METHOD_RANK_LIST: {
      CxModel* rank_list = cx_model_at(work, CX_TOKEN_MODEL);
      CX_MODEL_INIT(rank_list, CX_TOKEN_LIMIT);
      return decode_flagged(dest, cap, in, sourceLength, rank_list);
    }
    default:
      return decode_modelled(dest, cap, in, sourceLength, work, cx_method_literal_model(method));
  }
}
