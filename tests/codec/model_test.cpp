// The adaptive split-code model: the worked examples bit for bit, the update,
// bump, rescale and freeze rules, and the fast coder against a plain linear
// reference over many random symbol streams.
#include "codec/model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Reference: the model as its rules read, with a linear walk over the counts
// for every division and the rank list shifted one entry at a time. Kept
// deliberately plain; the fast coder must match it bit for bit and field for
// field.
struct Ref {
  CxModel m{};

  explicit Ref(uint16_t limit) {
    m.total = CX_SYMBOLS;
    for (int r = 0; r < CX_SYMBOLS; ++r) m.counts[r] = 1, m.rankOf[r] = m.symbolAt[r] = uint16_t(r);
    m.limit = limit;
    m.codedCount = 0;
    m.adaptive = 1;
  }

  // Division rule on the run starting at a with sum S: (k, A).
  std::pair<unsigned, unsigned> divide(unsigned a, unsigned S) const {
    unsigned half = S / 2, sum = 0, k = a;
    do sum += m.counts[k++];
    while (sum < half);
    return {k, sum};
  }

  void halve(unsigned extra) {
    unsigned sum = 0;
    for (auto& c : m.counts) c = uint16_t((c + 1) / 2), sum += c;
    m.total = uint16_t(sum + extra);
  }

  void update(unsigned t) {
    m.total = uint16_t(m.total + CX_UPDATE_STEP);
    if (m.total > CX_TOTAL_MAX) halve(CX_UPDATE_STEP);
    m.counts[t] = uint16_t(m.counts[t] + CX_UPDATE_STEP);
    const uint16_t c = m.counts[t], sym = m.symbolAt[t];
    unsigned r = t;
    while (r > 0 && m.counts[r - 1] < c) {
      m.counts[r] = m.counts[r - 1];
      m.symbolAt[r] = m.symbolAt[r - 1];
      m.rankOf[m.symbolAt[r]] = uint16_t(r);
      --r;
    }
    m.counts[r] = c;
    m.symbolAt[r] = sym;
    m.rankOf[sym] = uint16_t(r);
  }

  void bump(unsigned r) {
    const uint16_t c = ++m.counts[r];
    ++m.total;
    unsigned p = r;
    while (p > 0 && m.counts[p - 1] < c) --p;
    if (p < r) {
      std::swap(m.counts[p], m.counts[r]);
      std::swap(m.symbolAt[p], m.symbolAt[r]);
      m.rankOf[m.symbolAt[p]] = uint16_t(p);
      m.rankOf[m.symbolAt[r]] = uint16_t(r);
    }
  }

  // Freeze recursion; returns false when a run of two or more ranks lies at
  // depth 16 or more.
  bool build(unsigned a, unsigned b, unsigned S, unsigned d, unsigned code, bool decoder,
             unsigned& node, uint16_t* L, uint16_t* R) const {
    if (b == 1) {
      if (decoder) {
        node = CX_LEAF + m.symbolAt[a];
      } else {
        R[m.symbolAt[a]] = uint16_t(code);
        L[m.symbolAt[a]] = uint16_t(d);
      }
      return true;
    }
    if (d >= CX_MAX_CODE_BITS) return false;
    auto [k, A] = divide(a, S);
    unsigned lo = 0, hi = 0;
    if (!build(a, k - a, A, d + 1, code, decoder, lo, L, R)) return false;
    if (!build(k, b - (k - a), S - A, d + 1, code | (1u << d), decoder, hi, L, R)) return false;
    if (decoder) L[k] = uint16_t(lo), R[k] = uint16_t(hi), node = k;
    return true;
  }

  void freeze(bool decoder) {
    for (;;) {
      uint16_t L[CX_SYMBOLS], R[CX_SYMBOLS];
      std::memcpy(L, m.left, sizeof L);
      std::memcpy(R, m.rankOf, sizeof R);
      unsigned root = 0;
      if (build(0, CX_SYMBOLS, m.total, 0, 0, decoder, root, L, R)) {
        std::memcpy(m.left, L, sizeof L);
        std::memcpy(m.rankOf, R, sizeof R);
        if (decoder) m.root = uint16_t(root);
        m.adaptive = 0;
        return;
      }
      halve(0);
    }
  }

  void bookkeeping(unsigned rank, bool decoder) {
    const unsigned c = m.codedCount++;
    if (c < m.limit)
      update(rank);
    else
      freeze(decoder);
  }

  std::string encode(unsigned symbol) {
    std::string bits;
    if (!m.adaptive) {
      for (unsigned d = 0; d < m.left[symbol]; ++d)
        bits += char('0' + ((m.rankOf[symbol] >> d) & 1));
      return bits;
    }
    const unsigned t = m.rankOf[symbol];
    unsigned a = 0, S = m.total;
    do {
      auto [k, A] = divide(a, S);
      if (t >= k)
        bits += '1', a = k, S -= A;
      else
        bits += '0', S = A;
    } while (m.counts[a] < S);
    bookkeeping(a, false);
    return bits;
  }

  unsigned decode(const std::string& bits, size_t& at) {
    if (!m.adaptive) {
      unsigned node = m.root;
      while (node < CX_LEAF) node = bits.at(at++) == '1' ? m.rankOf[node] : m.left[node];
      return node - CX_LEAF;
    }
    unsigned a = 0, S = m.total;
    do {
      auto [k, A] = divide(a, S);
      if (bits.at(at++) == '1')
        a = k, S -= A;
      else
        S = A;
    } while (m.counts[a] < S);
    const unsigned symbol = m.symbolAt[a];
    bookkeeping(a, true);
    return symbol;
  }
};

// ---------------------------------------------------------------------------
// Helpers around the real model.

std::string bitString(const uint8_t* bytes, uint32_t fromBit, uint32_t toBit) {
  std::string s;
  for (uint32_t k = fromBit; k < toBit; ++k) s += char('0' + ((bytes[k >> 3] >> (k & 7)) & 1));
  return s;
}

struct Coder {
  alignas(2) CxModel model;
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16);
  CxBitWriter w{out.data(), 0, 0};

  explicit Coder(uint16_t limit) { CX_MODEL_INIT(&model, limit); }

  std::string encode(unsigned symbol) {
    const uint32_t from = w.o * 8 + w.b;
    CX_MODEL_ENCODE(&model, uint16_t(symbol), w);
    return bitString(out.data(), from, w.o * 8 + w.b);
  }
};

// Fields that hold meaning in the model's current phase, for one side.
testing::AssertionResult sameState(const CxModel& fast, const CxModel& ref, bool decoder) {
  auto diff = [](const char* what, unsigned i, unsigned f, unsigned r) {
    return testing::AssertionFailure()
           << what << "[" << i << "]: fast " << f << ", reference " << r;
  };
  if (fast.total != ref.total) return diff("total", 0, fast.total, ref.total);
  if (fast.limit != ref.limit) return diff("limit", 0, fast.limit, ref.limit);
  if (fast.codedCount != ref.codedCount)
    return diff("codedCount", 0, fast.codedCount, ref.codedCount);
  if (fast.adaptive != ref.adaptive) return diff("adaptive", 0, fast.adaptive, ref.adaptive);
  for (unsigned i = 0; i < CX_SYMBOLS; ++i) {
    if (fast.counts[i] != ref.counts[i]) return diff("counts", i, fast.counts[i], ref.counts[i]);
    if (fast.rankOf[i] != ref.rankOf[i]) return diff("rankOf", i, fast.rankOf[i], ref.rankOf[i]);
    if (fast.symbolAt[i] != ref.symbolAt[i])
      return diff("symbolAt", i, fast.symbolAt[i], ref.symbolAt[i]);
  }
  if (!fast.adaptive) {
    if (decoder && fast.root != ref.root) return diff("root", 0, fast.root, ref.root);
    // Node 0 does not exist in a decode tree; its slot keeps what it held.
    for (unsigned i = decoder ? 1 : 0; i < CX_SYMBOLS; ++i)
      if (fast.left[i] != ref.left[i]) return diff("left", i, fast.left[i], ref.left[i]);
  }
  return testing::AssertionSuccess();
}

// The 11 model 1 symbols of the worked example: six literals, matches of 6
// and 4 bytes, two literals and the end code.
constexpr unsigned kLit = CX_LITERAL_SYMBOL;
const std::vector<unsigned> kExample = {kLit, kLit, kLit, kLit, kLit,         kLit,
                                        4,    2,    kLit, kLit, CX_END_SYMBOL};

// ---------------------------------------------------------------------------

TEST(ModelAdaptive, WorkedExampleBitsTotalsAndRanks) {
  struct Step {
    const char* bits;
    unsigned rankBefore, totalAfter, rankAfter;
  };
  const Step steps[] = {
      {"111111110", 255, 289, 0}, {"0000", 0, 321, 0},         {"000", 0, 353, 0},
      {"00", 0, 385, 0},          {"00", 0, 417, 0},           {"00", 0, 449, 0},
      {"0100101", 5, 481, 1},     {"0110011", 4, 513, 2},      {"00", 0, 545, 0},
      {"00", 0, 577, 0},          {"1111111111", 256, 609, 3},
  };
  Coder enc(CX_TOKEN_LIMIT);
  for (size_t i = 0; i < kExample.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const unsigned s = kExample[i];
    EXPECT_EQ(enc.model.rankOf[s], steps[i].rankBefore);
    EXPECT_EQ(enc.encode(s), steps[i].bits);
    EXPECT_EQ(enc.model.total, steps[i].totalAfter);
    EXPECT_EQ(enc.model.rankOf[s], steps[i].rankAfter);
  }
  // The decoder reads the same symbols back from the written bits.
  alignas(2) CxModel dec;
  CX_MODEL_INIT(&dec, CX_TOKEN_LIMIT);
  CxBitReader r(enc.out.data(), enc.w.length());
  for (unsigned s : kExample) EXPECT_EQ(CX_MODEL_DECODE(&dec, r), s);
  EXPECT_EQ(r.bit_index(), enc.w.o * 8 + enc.w.b);
  EXPECT_TRUE(sameState(dec, enc.model, true));
}

TEST(ModelAdaptive, FreshModelCodesAndOneBitCode) {
  // Fresh model: ranks 0..254 take 8 bits, 255 and 256 take 9.
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) {
    Coder c(CX_TOKEN_LIMIT);
    const std::string bits = c.encode(s);
    std::string expect;
    if (s < kLit)
      for (int d = 7; d >= 0; --d) expect += char('0' + ((s >> d) & 1));
    else
      expect = s == kLit ? "111111110" : "111111111";
    ASSERT_EQ(bits, expect) << "symbol " << s;
  }
  // Rank 0 holding at least half of total has the 1-bit code 0.
  Coder c(60000);
  for (int i = 0; i < 8; ++i) c.encode(7);  // count 257 of total 513
  EXPECT_EQ(c.model.counts[0], 257);
  EXPECT_GE(c.model.counts[0], c.model.total / 2);
  EXPECT_EQ(c.encode(7), "0");
}

TEST(ModelAdaptive, UpdateAndBumpReorderRanks) {
  struct Case {
    const char* name;
    bool bump;
    std::vector<unsigned> ranks;                          // operations in order
    std::vector<std::pair<unsigned, unsigned>> countAt;   // (rank, count)
    std::vector<std::pair<unsigned, unsigned>> symbolAt;  // (rank, symbol)
    unsigned total;
  };
  const Case cases[] = {
      {"update rank 5",
       false,
       {5},
       {{0, 33}, {1, 1}},
       {{0, 5}, {1, 0}, {2, 1}, {5, 4}, {6, 6}},
       289},
      {"then rank 3 passes two",
       false,
       {5, 3},
       {{0, 33}, {1, 33}, {2, 1}},
       {{0, 5}, {1, 2}, {2, 0}, {3, 1}, {4, 3}, {5, 4}},
       321},
      {"bump rank 5", true, {5}, {{0, 2}, {5, 1}}, {{0, 5}, {5, 0}, {1, 1}}, 258},
      {"then bump rank 3",
       true,
       {5, 3},
       {{0, 2}, {1, 2}, {3, 1}},
       {{0, 5}, {1, 3}, {3, 1}, {5, 0}},
       259},
      {"bump rank 0 stays", true, {0, 0}, {{0, 3}, {1, 1}}, {{0, 0}, {1, 1}}, 259},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(2) CxModel m;
    CX_MODEL_INIT(&m, CX_TOKEN_LIMIT);
    Ref ref(CX_TOKEN_LIMIT);
    for (unsigned r : c.ranks) {
      if (c.bump)
        CX_RANK_BUMP(&m, uint16_t(r)), ref.bump(r);
      else
        CX_MODEL_UPDATE(&m, uint16_t(r)), ref.update(r);
    }
    for (auto [r, n] : c.countAt) EXPECT_EQ(m.counts[r], n) << "rank " << r;
    for (auto [r, s] : c.symbolAt) {
      EXPECT_EQ(m.symbolAt[r], s) << "rank " << r;
      EXPECT_EQ(m.rankOf[s], r) << "symbol " << s;
    }
    EXPECT_EQ(m.total, c.total);
    EXPECT_TRUE(sameState(m, ref.m, false));
  }
}

TEST(ModelAdaptive, RescaleHalvesBeforeTheUpdate) {
  alignas(2) CxModel m;
  CX_MODEL_INIT(&m, 65535);
  for (int i = 0; i < 2038; ++i) CX_MODEL_UPDATE(&m, 0);
  EXPECT_EQ(m.total, 65473);
  EXPECT_EQ(m.counts[0], 65217);
  CX_MODEL_UPDATE(&m, 0);
  EXPECT_EQ(m.counts[0], 32641);
  EXPECT_EQ(m.counts[1], 1);
  EXPECT_EQ(m.counts[CX_SYMBOLS - 1], 1);
  EXPECT_EQ(m.total, 32865 + CX_UPDATE_STEP);  // halved sum plus the 32 of this update
  // The coder works on after the rescale: same bits as the reference.
  Ref ref(65535);
  for (int i = 0; i < 2039; ++i) ref.update(0);
  ASSERT_TRUE(sameState(m, ref.m, false));
  Coder c(65535);
  std::memcpy(&c.model, &m, sizeof m);
  EXPECT_EQ(c.encode(200), ref.encode(200));
}

TEST(ModelFreeze, WorkedExampleCodesAndLengthHistogram) {
  Coder enc(10);
  std::string all;
  for (unsigned s : kExample) all += enc.encode(s);
  // Step 11 is coded with the counts as they stand, then the model freezes.
  EXPECT_EQ(all.substr(all.size() - 10), "1111111111");
  ASSERT_EQ(enc.model.adaptive, 0);
  EXPECT_EQ(enc.model.codedCount, 11);
  EXPECT_EQ(enc.model.total, 577);

  const std::map<unsigned, std::string> codes = {
      {kLit, "00"},  {4, "01"},        {2, "10000"},        {0, "100010"},
      {1, "100011"}, {3, "100100000"}, {254, "1111111110"}, {CX_END_SYMBOL, "1111111111"},
  };
  for (const auto& [s, bits] : codes) EXPECT_EQ(enc.encode(s), bits) << "symbol " << s;

  std::map<unsigned, unsigned> histogram;
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) ++histogram[enc.model.code_length(s)];
  EXPECT_EQ(histogram, (std::map<unsigned, unsigned>{{2, 2}, {5, 1}, {6, 2}, {9, 196}, {10, 56}}));

  // No halving was needed: each static code is the adaptive walk's string
  // over the frozen counts.
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) {
    Ref walk(65535);
    std::memcpy(walk.m.counts, enc.model.counts, sizeof walk.m.counts);
    std::memcpy(walk.m.symbolAt, enc.model.symbolAt, sizeof walk.m.symbolAt);
    for (unsigned r = 0; r < CX_SYMBOLS; ++r) walk.m.rankOf[walk.m.symbolAt[r]] = uint16_t(r);
    walk.m.total = enc.model.total;
    std::string code;
    for (unsigned d = 0; d < enc.model.code_length(s); ++d)
      code += char('0' + ((enc.model.code(s) >> d) & 1));
    ASSERT_EQ(walk.encode(s), code) << "symbol " << s;
  }

  // The decoder's tree reads every code back to its symbol.
  alignas(2) CxModel dec;
  CX_MODEL_INIT(&dec, 10);
  std::vector<unsigned> stream = kExample;
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) stream.push_back(s);
  Coder enc2(10);
  for (unsigned s : stream) enc2.encode(s);
  CxBitReader r(enc2.out.data(), enc2.w.length());
  for (unsigned s : stream) ASSERT_EQ(CX_MODEL_DECODE(&dec, r), s);
  EXPECT_EQ(r.bit_index(), enc2.w.o * 8 + enc2.w.b);
  EXPECT_GE(dec.tree_root(), 1);
  EXPECT_LT(dec.tree_root(), CX_LEAF);  // an internal node
}

TEST(ModelFreeze, LimitZeroFreezesAfterTheFirstSymbol) {
  Coder c(0);
  EXPECT_EQ(c.encode(kLit), "111111110");  // coded adaptively
  EXPECT_EQ(c.model.adaptive, 0);
  EXPECT_EQ(c.model.total, CX_SYMBOLS);  // not updated
  // Every count was 1: the static codes are the fresh model's codes.
  EXPECT_EQ(c.encode(kLit), "111111110");
  EXPECT_EQ(c.encode(CX_END_SYMBOL), "111111111");
  EXPECT_EQ(c.encode(6), "00000110");
}

TEST(ModelFreeze, SixteenBitCodesAreKeptWithoutHalving) {
  // Symbol i coded floor(500 * 0.7^i) times (integer steps): a reachable
  // model whose frozen split tree has leaves at depth 16. Such codes are
  // allowed; only a run of two ranks at depth 16 would make the build halve.
  std::vector<unsigned> stream;
  for (unsigned i = 0, n = 500; n > 0; ++i, n = n * 7 / 10) stream.insert(stream.end(), n, i);
  const uint16_t limit = uint16_t(stream.size());
  stream.push_back(0);  // coded with the counts as they stand; freezes
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) stream.push_back(s);

  Coder enc(limit);
  Ref ref(limit);
  unsigned totalAtFreeze = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i == limit) totalAtFreeze = enc.model.total;
    ASSERT_EQ(enc.encode(stream[i]), ref.encode(stream[i])) << "symbol " << i;
  }
  ASSERT_EQ(enc.model.adaptive, 0);
  EXPECT_TRUE(sameState(enc.model, ref.m, false));
  EXPECT_EQ(enc.model.total, totalAtFreeze);  // no halving
  unsigned longest = 0;
  for (unsigned s = 0; s < CX_SYMBOLS; ++s)
    longest = std::max<unsigned>(longest, enc.model.code_length(s));
  EXPECT_EQ(longest, unsigned{CX_MAX_CODE_BITS});

  alignas(2) CxModel dec;
  CX_MODEL_INIT(&dec, limit);
  CxBitReader r(enc.out.data(), enc.w.length());
  for (size_t i = 0; i < stream.size(); ++i)
    ASSERT_EQ(CX_MODEL_DECODE(&dec, r), stream[i]) << "symbol " << i;
}

TEST(BitIo, FieldsRoundTripAndBitsBeyondTheLengthReadZero) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<uint8_t> buf(4096, 0);
    CxBitWriter w{buf.data(), 0, 0};
    std::vector<std::pair<uint32_t, unsigned>> fields;
    while (w.o < 3000) {
      const unsigned width = rng() % 25;
      const uint32_t value = width ? rng() & ((1u << width) - 1) : 0;
      if (width == 1 && rng() % 2)
        w.put_bit(value);
      else if (value == 0 && rng() % 4 == 0)
        w.skip(width);
      else
        w.put(value, width);
      fields.emplace_back(value, width);
    }
    const uint32_t bits = w.o * 8 + w.b;
    // Past the written bytes the buffer holds ones, which must never be seen.
    const uint32_t length = w.length() - trial % 2;  // sometimes cut the last byte
    std::fill(buf.begin() + length, buf.end(), 0xFF);
    auto expected = [&](uint32_t from, unsigned width) {
      uint32_t v = 0;
      for (unsigned i = 0; i < width; ++i) {
        const uint32_t k = from + i;
        const unsigned bit = k / 8 < length ? (buf[k / 8] >> (k % 8)) & 1 : 0;
        v |= bit << i;
      }
      return v;
    };
    const uint32_t start = trial % 4 == 0 ? 0 : rng() % 16;
    CxBitReader r(buf.data(), length, start);
    uint32_t at = start;
    for (size_t i = 0; at < bits + 200; ++i) {
      const unsigned width = i < fields.size() ? fields[i].second : rng() % 33;
      ASSERT_EQ(r.bit_index(), at);
      ASSERT_EQ(r.byte_index(), at / 8);
      const uint32_t got = width == 1 ? r.get_bit() : r.get(width);
      ASSERT_EQ(got, expected(at, width)) << "field " << i << " at bit " << at;
      if (start == 0 && trial % 2 == 0 && i < fields.size()) {
        ASSERT_EQ(got, fields[i].first);
      }
      at += width;
    }
  }
}

// ---------------------------------------------------------------------------
// The fast coder against the reference, over random streams.

struct Stream {
  const char* name;
  uint16_t limit;
  unsigned length;
  int kind;  // 0 uniform, 1 skewed, 2 one symbol in long runs, 3 few symbols
};

std::vector<unsigned> makeStream(const Stream& s, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned> out;
  std::geometric_distribution<unsigned> geo(0.08);
  unsigned runSymbol = 0, runLeft = 0;
  while (out.size() < s.length) {
    switch (s.kind) {
      case 0:
        out.push_back(rng() % CX_SYMBOLS);
        break;
      case 1:
        out.push_back(std::min<unsigned>(geo(rng), CX_SYMBOLS - 1));
        break;
      case 2:
        if (runLeft == 0) runSymbol = rng() % CX_SYMBOLS, runLeft = 1 + rng() % 3000;
        out.push_back(rng() % 16 ? runSymbol : rng() % CX_SYMBOLS), --runLeft;
        break;
      default:
        out.push_back((rng() % 5) * 50 + 6);
        break;
    }
  }
  return out;
}

TEST(ModelEquivalence, FastCoderMatchesReferenceBitsAndState) {
  const Stream streams[] = {
      {"uniform, freeze at 3000", CX_TOKEN_LIMIT, 6000, 0},
      {"skewed, freeze at 3000", CX_TOKEN_LIMIT, 6000, 1},
      {"skewed, freeze at 5000", CX_HIGH_LIMIT, 9000, 1},
      {"runs, never frozen, rescaling", 65535, 12000, 2},
      {"runs, frozen after rescales", 4000, 8000, 2},
      {"few symbols, freeze at 10", 10, 2000, 3},
      {"uniform, limit 0", 0, 600, 0},
      {"runs, freeze at 2100", 2100, 4000, 2},
  };
  unsigned rescales = 0, freezes = 0;
  for (const auto& s : streams) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(s.name) + ", seed " + std::to_string(seed));
      const auto symbols = makeStream(s, seed);
      Coder enc(s.limit);
      Ref refEnc(s.limit);
      std::string refBits;
      for (size_t i = 0; i < symbols.size(); ++i) {
        const unsigned before = refEnc.m.total;
        const std::string want = refEnc.encode(symbols[i]);
        if (refEnc.m.adaptive && refEnc.m.total < before) ++rescales;
        ASSERT_EQ(enc.encode(symbols[i]), want) << "symbol " << i;
        ASSERT_TRUE(sameState(enc.model, refEnc.m, false)) << "after symbol " << i;
        refBits += want;
      }
      freezes += !refEnc.m.adaptive;

      // Plain decoding, and decoding with split guesses; the guesses carry no
      // meaning, so now and then they are filled with random ranks.
      alignas(2) CxModel dec, guided;
      CX_MODEL_INIT(&dec, s.limit);
      CX_MODEL_INIT(&guided, s.limit);
      CxSplitGuess guess;
      guess.clear();
      std::mt19937 scramble(seed);
      Ref refDec(s.limit);
      CxBitReader r(enc.out.data(), enc.w.length()), g(enc.out.data(), enc.w.length());
      size_t at = 0;
      for (size_t i = 0; i < symbols.size(); ++i) {
        if (scramble() % 500 == 0) {
          auto rank = [&] { return uint16_t(1 + scramble() % (CX_SYMBOLS - 1)); };
          guess.whole = rank();
          for (unsigned k = 0; k < CX_SYMBOLS; ++k)
            guess.lower[k] = rank(), guess.upper[k] = rank();
        }
        ASSERT_EQ(CX_MODEL_DECODE(&dec, r), symbols[i]) << "symbol " << i;
        ASSERT_EQ(cx_model_decode_guided(&guided, g, guess), symbols[i]) << "symbol " << i;
        ASSERT_EQ(refDec.decode(refBits, at), symbols[i]);
        ASSERT_EQ(g.bit_index(), r.bit_index());
        ASSERT_TRUE(sameState(dec, refDec.m, true)) << "after symbol " << i;
        ASSERT_TRUE(sameState(guided, refDec.m, true)) << "guided, after symbol " << i;
      }
      EXPECT_EQ(r.bit_index(), at);
    }
  }
  // The streams reached the parts they are meant for.
  EXPECT_GT(rescales, 0u);
  EXPECT_GT(freezes, 0u);
}

TEST(ModelEquivalence, RankBumpMatchesReference) {
  std::mt19937 rng(7);
  std::geometric_distribution<unsigned> geo(0.05);
  alignas(2) CxModel m;
  CX_MODEL_INIT(&m, CX_TOKEN_LIMIT);
  Ref ref(CX_TOKEN_LIMIT);
  for (int i = 0; i < 30000; ++i) {
    const unsigned symbol = std::min<unsigned>(geo(rng), CX_SYMBOLS - 1);
    const unsigned r = m.rankOf[symbol];
    ASSERT_EQ(r, ref.m.rankOf[symbol]);
    CX_RANK_BUMP(&m, uint16_t(r));
    ref.bump(r);
    ASSERT_TRUE(sameState(m, ref.m, false)) << "after bump " << i;
  }
  // Bumps leave the tail sums behind; every step that reads them after bumps
  // still agrees with the reference: encoding, both decoders, an update
  // called on its own and the freeze.
  const std::vector<unsigned> after = {0, 1, 100, CX_END_SYMBOL, 3};
  Coder c(CX_TOKEN_LIMIT);
  std::memcpy(&c.model, &m, sizeof m);
  Ref refEnc = ref;
  for (unsigned s : after) ASSERT_EQ(c.encode(s), refEnc.encode(s));
  alignas(2) CxModel plain, guided;
  std::memcpy(&plain, &m, sizeof m);
  std::memcpy(&guided, &m, sizeof m);
  CxSplitGuess guess;
  guess.clear();
  CxBitReader r(c.out.data(), c.w.length()), g(c.out.data(), c.w.length());
  for (unsigned s : after) {
    ASSERT_EQ(CX_MODEL_DECODE(&plain, r), s);
    ASSERT_EQ(cx_model_decode_guided(&guided, g, guess), s);
  }
  EXPECT_TRUE(sameState(plain, refEnc.m, true));
  EXPECT_TRUE(sameState(guided, refEnc.m, true));

  Coder u(CX_TOKEN_LIMIT);
  std::memcpy(&u.model, &m, sizeof m);
  Ref refUpd = ref;
  CX_MODEL_UPDATE(&u.model, 40);
  refUpd.update(40);
  ASSERT_TRUE(sameState(u.model, refUpd.m, false));
  for (unsigned s : after) ASSERT_EQ(u.encode(s), refUpd.encode(s));

  for (const bool decoder : {false, true}) {
    alignas(2) CxModel frozen;
    std::memcpy(&frozen, &m, sizeof m);
    Ref refFrozen = ref;
    CX_MODEL_FREEZE(&frozen, decoder ? CxSide::decoder : CxSide::encoder);
    frozen.adaptive = 0;
    refFrozen.freeze(decoder);
    EXPECT_TRUE(sameState(frozen, refFrozen.m, decoder)) << (decoder ? "decoder" : "encoder");
  }
}

}  // namespace
