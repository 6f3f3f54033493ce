// CX_DECOMPRESS: the pinned blocks, argument checks and their order, capacity
// and truncation, the source tests of both method families, the values the
// decoder tolerates or rejects, and long blocks of every method built token
// by token so that every model freezes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "codec/format.h"
#include "codec/model.h"
#include "golden.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWork = CX_DECODE_WORK_MIN;

struct Result {
  uint16_t code;
  Bytes out;  // dest[0 .. code) when code is a length
};

// Decodes the first sourceLength bytes of block; the source buffer holds
// `tail` after them (never to be read), dest is 65536 bytes pre-filled with
// 0xA5 and checked untouched from capacity on.
Result decode(const Bytes& block, uint16_t capacity, int sourceLength = -1, uint8_t tail = 0xFF) {
  const size_t len = sourceLength < 0 ? block.size() : size_t(sourceLength);
  Bytes src(block.begin(), block.begin() + std::min(len, block.size()));
  src.resize(len, 0);
  src.resize(len + 16, tail);
  Bytes dest(65536, 0xA5);
  alignas(2) static uint8_t work[kWork];
  const uint16_t r = CX_DECOMPRESS(dest.data(), capacity, src.data(), uint16_t(len), work, kWork);
  const size_t limit = std::min<size_t>(capacity, CX_MAX_BLOCK);
  for (size_t i = limit; i < dest.size(); ++i)
    if (dest[i] != 0xA5) ADD_FAILURE() << "byte " << i << " written beyond capacity " << capacity;
  Result res{r, {}};
  if (!cx_is_error(r)) res.out.assign(dest.begin(), dest.begin() + r);
  return res;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes repeat(const std::string& s, int n) {
  std::string t;
  while (n--) t += s;
  return text(t);
}

// Two of the pinned blocks, for the tests that cut and pad them: the method 4
// worked example (16 bytes, "hello hello hello!") and "abc" x 20 in method 7.
const Bytes& helloBlock() {
  static const Bytes block = golden::block("hello_level4").bytes;
  return block;
}
const Bytes& abc20Block() {
  static const Bytes block = golden::block("abc20_level3").bytes;
  return block;
}

// ---------------------------------------------------------------------------
// Test-side block writer: tokens of any method, through the real model for
// methods 5 to 7, with raw access for values no encoder writes.
struct Builder {
  int method;
  Bytes buf = Bytes(1 << 17, 0);
  CxBitWriter w{buf.data(), 0, 0};
  alignas(2) CxModel models[3];

  explicit Builder(int m) : method(m) {
    CX_MODEL_INIT(&models[CX_TOKEN_MODEL], CX_TOKEN_LIMIT);
    CX_MODEL_INIT(&models[CX_HIGH_MODEL], CX_HIGH_LIMIT);
    CX_MODEL_INIT(&models[CX_LITERAL_MODEL], CX_LITERAL_LIMIT);
    w.put(unsigned(m), CX_METHOD_BITS);
  }
  void bits(unsigned v, unsigned n) { w.put(v, n); }
  void gamma(unsigned v) {
    unsigned k = 0;
    while ((v + 1) >> (k + 1)) ++k;
    w.skip(k);
    w.put_bit(1);
    w.put(v + 1 - (1u << k), k);
  }
  void symbol(int model, unsigned s) { CX_MODEL_ENCODE(&models[model], uint16_t(s), w); }
  void literal(uint8_t c) {
    if (method <= CX_METHOD_RANK_LIST) {
      bits(0, 1), bits(c, 8);
    } else {
      symbol(CX_TOKEN_MODEL, CX_LITERAL_SYMBOL);
      method == CX_METHOD_TWO_MODELS ? bits(c, 8) : symbol(CX_LITERAL_MODEL, c);
    }
  }
  void lengthSymbol(unsigned s) {  // method 5: s = L - 2 or 256
    const unsigned r = models[CX_TOKEN_MODEL].rankOf[s];
    gamma(r);
    CX_RANK_BUMP(&models[CX_TOKEN_MODEL], uint16_t(r));
  }
  void distance(unsigned L, unsigned D) {
    if (L > CX_MIN_MATCH)
      method <= CX_METHOD_RANK_LIST ? gamma(D >> 8) : symbol(CX_HIGH_MODEL, D >> 8);
    bits(D & 0xFF, 8);
  }
  void match(unsigned L, unsigned D) {
    const unsigned s = L - CX_MIN_MATCH;
    if (method == CX_METHOD_PLAIN) bits(1, 1), gamma(s);
    if (method == CX_METHOD_RANK_LIST) bits(1, 1), lengthSymbol(s);
    if (method >= CX_METHOD_TWO_MODELS) symbol(CX_TOKEN_MODEL, s);
    distance(L, D);
  }
  void end() {
    if (method == CX_METHOD_PLAIN) bits(1, 1), gamma(CX_END_SYMBOL);
    if (method == CX_METHOD_RANK_LIST) bits(1, 1), lengthSymbol(CX_END_SYMBOL);
    if (method >= CX_METHOD_TWO_MODELS) symbol(CX_TOKEN_MODEL, CX_END_SYMBOL);
  }
  uint32_t bitPos() const { return w.o * 8 + w.b; }
  Bytes bytes() const { return Bytes(buf.begin(), buf.begin() + w.length()); }
};

// ---------------------------------------------------------------------------

TEST(Decompress, PinnedBlocks) {
  for (const golden::Entry& e : golden::kEntries) {
    SCOPED_TRACE(e.block);
    const golden::Block block = golden::block(e.block);
    const Bytes source = golden::source(e.source);
    const size_t n = std::min<size_t>(block.capacity, source.size());
    const Result r = decode(block.bytes, block.capacity);
    EXPECT_EQ(r.code, n);
    EXPECT_EQ(r.out, Bytes(source.begin(), source.begin() + n));
  }
}

TEST(Decompress, CapacityCutsTheOutput) {
  const Bytes hello = text("hello hello hello!");
  struct Case {
    uint16_t capacity;
    size_t result;
  } cases[] = {{0, 0}, {1, 1}, {10, 10}, {17, 17}, {18, 18}, {19, 18}, {65000, 18}, {65535, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    const Result r = decode(helloBlock(), c.capacity);
    ASSERT_EQ(r.code, c.result);
    EXPECT_EQ(r.out, Bytes(hello.begin(), hello.begin() + c.result));
  }
  // Method 7 cuts inside a match and at a literal alike.
  const Bytes abc = repeat("abc", 20);
  for (uint16_t cap : {0, 2, 3, 5, 30, 58, 59, 60}) {
    const Result r = decode(abc20Block(), cap);
    ASSERT_EQ(r.code, cap) << "capacity " << cap;
    EXPECT_EQ(r.out, Bytes(abc.begin(), abc.begin() + cap));
  }
}

TEST(Decompress, TruncationAndTrailingBytes) {
  // Cut to 1..14 bytes the example is malformed; at 15 only the zero padding
  // and the end code's final zero bit are gone, which read as zeros.
  for (int len = 1; len <= 14; ++len)
    EXPECT_EQ(decode(helloBlock(), 63000, len).code, CX_MALFORMED) << "length " << len;
  EXPECT_EQ(decode(helloBlock(), 63000, 15).code, 18);
  // The bytes beyond sourceLength are not read, whatever they hold.
  for (uint8_t tail : {0x00, 0xFF, 0x5A}) {
    EXPECT_EQ(decode(helloBlock(), 63000, 14, tail).code, CX_MALFORMED);
    Bytes padded = helloBlock();
    padded.insert(padded.end(), 5, tail);
    EXPECT_EQ(decode(padded, 63000).code, 18);
  }
  // A cut block still stops at the capacity when that comes first.
  EXPECT_EQ(decode(helloBlock(), 3, 4).code, 3);
}

// The work-area minimum that cx.h promises to callers.
static_assert(CX_DECODE_WORK_MIN == 7168);

TEST(Decompress, ArgumentChecksInOrder) {
  alignas(2) static uint8_t work[kWork + 2];
  uint8_t dest[64];
  struct Case {
    const char* name;
    uint8_t first;
    uint16_t sourceLength, workSize;
    bool misaligned;
    uint16_t expect;
  } cases[] = {
      {"method 0 beats everything", 0x00, 65001, 0, false, CX_UNSUPPORTED},
      {"method 3", 0x0B, 3, kWork, false, CX_UNSUPPORTED},
      {"method from the low three bits", 0xFB, 3, kWork, false, CX_UNSUPPORTED},
      {"no source bytes read as method 0", 0x0C, 0, kWork, false, CX_UNSUPPORTED},
      {"work 7167 beats the length", 0x0C, 65001, kWork - 1, false, CX_BAD_WORK},
      {"misaligned work", 0x0C, 3, kWork, true, CX_BAD_WORK},
      {"source 65001", 0x0C, 65001, kWork, false, CX_TOO_LONG},
      {"work 7168 accepted", 0x0C, 3, kWork, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes src(65001, 0);
    src[0] = c.first, src[1] = 0x30;
    const uint16_t r = CX_DECOMPRESS(dest, sizeof dest, src.data(), c.sourceLength,
                                     work + (c.misaligned ? 1 : 0), c.workSize);
    EXPECT_EQ(r, c.expect);
  }
  EXPECT_EQ(cx_signed(CX_MALFORMED), -1);
  EXPECT_EQ(cx_signed(CX_BAD_WORK), -4);
}

TEST(Decompress, OddAndMalformedValues) {
  struct Case {
    const char* name;
    int method;
    void (*build)(Builder&);
    uint16_t expect;  // result
    Bytes out;        // output when expect is a length
  };
  const Case cases[] = {
      {"method 4 gamma 257 is malformed",
       4,
       [](Builder& b) { b.literal('a'), b.bits(1, 1), b.gamma(257); },
       CX_MALFORMED,
       {}},
      {"method 4 gamma 510 is malformed",
       4,
       [](Builder& b) { b.literal('a'), b.bits(1, 1), b.gamma(510); },
       CX_MALFORMED,
       {}},
      {"distance 0",
       4,
       [](Builder& b) { b.literal('a'), b.match(2, 0), b.end(); },
       CX_MALFORMED,
       {}},
      {"distance beyond the output",
       4,
       [](Builder& b) { b.literal('a'), b.match(3, 2), b.end(); },
       CX_MALFORMED,
       {}},
      {"distance 1 repeats the last byte", 4,
       [](Builder& b) { b.literal('a'), b.literal('b'), b.match(5, 1), b.end(); }, 7,
       text("abbbbbb")},
      {"length 257 in method 4", 4,
       [](Builder& b) { b.literal('x'), b.bits(1, 1), b.gamma(255), b.distance(257, 1), b.end(); },
       258, Bytes(258, 'x')},
      {"high part above 255 keeps its low 8 bits",
       4,
       [](Builder& b) {
         for (int i = 0; i < 300; ++i) b.literal(uint8_t(i));
         b.bits(1, 1), b.gamma(1), b.gamma(256 + 1), b.bits(4, 8), b.end();  // D = 1 * 256 + 4
       },
       303,
       {}},
      {"method 5 rank 300 is rank 0", 5,
       [](Builder& b) {
         b.literal('a'), b.literal('b'), b.literal('c');
         b.match(7, 1);               // symbol 5 bumped to rank 0
         b.bits(1, 1), b.gamma(300);  // rank 0: symbol 5, length 7
         CX_RANK_BUMP(&b.models[0], 0);
         b.distance(7, 10);
         b.end();
       },
       17, text("abccccccccabccccc")},
      {"method 5 rank 510 is rank 0", 5,
       [](Builder& b) {
         b.literal('a'), b.literal('b');
         b.bits(1, 1), b.gamma(510);  // rank 0 of a fresh list: symbol 0, length 2
         CX_RANK_BUMP(&b.models[0], 0);
         b.distance(2, 2);
         b.end();
       },
       4, text("abab")},
      {"method 7 literal symbol 256 stores 0", 7,
       [](Builder& b) {
         b.literal('a'), b.symbol(CX_TOKEN_MODEL, CX_LITERAL_SYMBOL);
         b.symbol(CX_LITERAL_MODEL, 256), b.end();
       },
       2, Bytes{'a', 0}},
      {"model 2 symbol 256 is high byte 0", 6,
       [](Builder& b) {
         b.literal('a'), b.literal('b'), b.literal('c');
         b.symbol(CX_TOKEN_MODEL, 1), b.symbol(CX_HIGH_MODEL, 256), b.bits(3, 8);  // L 3, D 3
         b.end();
       },
       6, text("abcabc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b(c.method);
    c.build(b);
    const Result r = decode(b.bytes(), 63000);
    ASSERT_EQ(r.code, c.expect);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

// Literals a, b, then matches at distance 2 until a match ends on a byte
// boundary; returns the bytes produced.
unsigned buildToBoundary(Builder& b) {
  b.literal('a');
  b.literal('b');
  unsigned produced = 2;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned L = 2 + i % 2;
    b.match(L, 2);
    produced += L;
    if (b.bitPos() % 8 == 0) return produced;
  }
  ADD_FAILURE() << "no match ended on a byte boundary";
  return produced;
}

TEST(Decompress, SourceTestsOfTheTwoMethodFamilies) {
  // Methods 4 and 5: the block "04 00" is one zero literal, and zero bits
  // follow. Tokens start at bits 3, 12, 21, 30, 39, 48 (bytes 0, 1, 2, 3, 4,
  // 6); along this run of literals only the 1st, 3rd and 5th are tested, the
  // test comes before the capacity check, and a byte index equal to
  // sourceLength passes.
  struct Case {
    uint8_t method;
    int sourceLength;
    uint16_t capacity, expect;
  } cases[] = {
      {4, 2, 3, 3},             // 4th token, byte 3 > 2, is not tested
      {4, 2, 4, CX_MALFORMED},  // 5th token, byte 4 > 2, is
      {4, 1, 1, 1},             // 2nd token is not tested
      {4, 1, 2, CX_MALFORMED},  // 3rd token, byte 2 > 1, is tested first
      {4, 4, 5, 5},             // 5th token in byte 4 == sourceLength passes
      {5, 2, 3, 3},
      {5, 2, 4, CX_MALFORMED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " length " +
                 std::to_string(c.sourceLength) + " capacity " + std::to_string(c.capacity));
    const Result r = decode({c.method, 0x00}, c.capacity, c.sourceLength);
    ASSERT_EQ(r.code, c.expect);
    if (!cx_is_error(r.code)) {
      EXPECT_EQ(r.out, Bytes(c.expect, 0));
    }
  }

  // A block cut right after a match, on a byte boundary, so that the next
  // token starts in byte sourceLength. Method 4 tests "greater than" and
  // reads on in zero bits; methods 6 and 7 test "sourceLength or more",
  // before the token and after output reaching the capacity.
  for (int method : {4, 5, 6, 7}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Builder b(method);
    const unsigned produced = buildToBoundary(b);
    const int cut = int(b.bitPos() / 8);
    b.end();
    const bool flagged = method <= 5;
    const Result more = decode(b.bytes(), uint16_t(produced + 1), cut);
    EXPECT_EQ(more.code, flagged ? produced + 1 : unsigned{CX_MALFORMED});
    if (flagged && !more.out.empty()) {
      EXPECT_EQ(more.out.back(), 0);
    }
    EXPECT_EQ(decode(b.bytes(), uint16_t(produced), cut).code,
              flagged ? produced : unsigned{CX_MALFORMED});
    EXPECT_EQ(decode(b.bytes(), uint16_t(produced), cut + 1).code, produced);
    EXPECT_EQ(decode(b.bytes(), 63000).code, produced);
  }
}

TEST(Decompress, EdgesOfTheModelledMethods) {
  for (int method : {CX_METHOD_TWO_MODELS, CX_METHOD_THREE_MODELS}) {
    SCOPED_TRACE("method " + std::to_string(method));
    // After "ab" a match may reach back 2 bytes, to the first one, and not 3,
    // one byte before the output starts; with and without a high byte.
    for (unsigned length : {2u, 3u}) {
      Builder reach(method);
      reach.literal('a'), reach.literal('b'), reach.match(length, 2), reach.end();
      EXPECT_EQ(decode(reach.bytes(), 63000).out, length == 2 ? text("abab") : text("ababa"));
      Builder before(method);
      before.literal('a'), before.literal('b'), before.match(length, 3), before.end();
      EXPECT_EQ(decode(before.bytes(), 63000).code, CX_MALFORMED) << "length " << length;
    }

    // n literals fill the capacity and the next token is a literal symbol
    // whose code ends exactly at the end of the source: the block ran out
    // before the capacity stopped it. One more byte of source, and the
    // capacity is what ends it.
    bool aligned = false;
    for (unsigned n = 1; n < 200 && !aligned; ++n) {
      Builder b(method);
      for (unsigned i = 0; i < n; ++i) b.literal(uint8_t('a' + i % 7));
      b.symbol(CX_TOKEN_MODEL, CX_LITERAL_SYMBOL);
      if (b.bitPos() % 8 != 0) continue;
      aligned = true;
      const int end = int(b.bitPos() / 8);
      b.literal('z'), b.end();
      EXPECT_EQ(decode(b.bytes(), uint16_t(n), end).code, CX_MALFORMED) << n << " literals";
      EXPECT_EQ(decode(b.bytes(), uint16_t(n), end + 1).code, n) << n << " literals";
    }
    EXPECT_TRUE(aligned) << "no literal symbol ended on a byte boundary";
  }
}

TEST(Decompress, SourceOfExactly65000Bytes) {
  // The largest source accepted: a block followed by bytes that are never read.
  Bytes block = helloBlock();
  block.resize(CX_MAX_BLOCK, 0x5A);
  const Result r = decode(block, 63000);
  EXPECT_EQ(r.out, text("hello hello hello!"));
  block.push_back(0x5A);
  EXPECT_EQ(decode(block, 63000).code, CX_TOO_LONG);
}

TEST(Decompress, CapacityAbove65000IsTaken65000) {
  // A method 4 block producing 70000 bytes through distance 1 matches.
  Builder b(4);
  b.literal('z');
  for (int i = 0; i < 280; ++i) b.match(257, 1);
  b.end();
  const Result r = decode(b.bytes(), 65535);
  EXPECT_EQ(r.code, CX_MAX_BLOCK);
  EXPECT_FALSE(cx_is_error(r.code));
  EXPECT_EQ(r.out, Bytes(65000, 'z'));
}

// Long random blocks of every method, built token by token with a plain
// reference copy of the expected output: more than 3001 token and literal
// symbols and 5001 high bytes, so every model freezes, with skewed lengths so
// that the frozen codes reach past the decoder's lookup table.
TEST(Decompress, LongBlocksOfEveryMethod) {
  for (int method = 4; method <= 7; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::mt19937 rng{uint32_t(method)};
    std::geometric_distribution<unsigned> lengthGeo(0.4), literalGeo(0.02);
    Builder b(method);
    Bytes expect;
    unsigned tokens = 0, literals = 0, highs = 0;
    while ((tokens <= CX_TOKEN_LIMIT + 1 || literals <= CX_LITERAL_LIMIT + 1 ||
            highs <= CX_HIGH_LIMIT + 1) &&
           expect.size() < 64000) {
      ++tokens;
      if (expect.size() < 2 || rng() % 3 == 0) {
        const uint8_t c = uint8_t(std::min(literalGeo(rng), 255u));
        b.literal(c);
        expect.push_back(c);
        ++literals;
        continue;
      }
      // Methods 4 and 5 give the length symbol 255 to a match, 6 and 7 to a literal.
      const unsigned maxL = method <= CX_METHOD_RANK_LIST ? CX_MAX_MATCH + 1 : CX_MAX_MATCH;
      unsigned L = rng() % 8 == 0 ? 2 : std::min(3 + lengthGeo(rng), maxL);
      if (rng() % 50 == 0) L = 2 + rng() % (maxL - 1);
      const unsigned D =
          1 +
          unsigned(rng() % std::min<size_t>(expect.size(), L == 2 ? CX_SHORT_MAX_DISTANCE : 65535));
      b.match(L, D);
      for (unsigned i = 0; i < L; ++i) expect.push_back(expect[expect.size() - D]);
      highs += L > 2;
    }
    b.end();
    ASSERT_GT(highs, CX_HIGH_LIMIT + 1u);
    ASSERT_GT(literals, CX_LITERAL_LIMIT + 1u);
    if (method >= 6) {
      ASSERT_EQ(b.models[0].adaptive, 0);
      ASSERT_EQ(b.models[1].adaptive, 0);
      unsigned longest = 0;
      for (unsigned s = 0; s < CX_SYMBOLS; ++s)
        longest = std::max<unsigned>(longest, b.models[CX_TOKEN_MODEL].code_length(s));
      EXPECT_GT(longest, 10u);
    }
    if (method == 7) {
      ASSERT_EQ(b.models[2].adaptive, 0);
    }
    const Bytes block = b.bytes();
    ASSERT_LE(block.size(), 65000u);
    const Result r = decode(block, 65000);
    ASSERT_EQ(r.code, expect.size());
    ASSERT_TRUE(r.out == expect);
  }
}

}  // namespace
