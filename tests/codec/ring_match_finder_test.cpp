// The hash-ring match finder of levels 1 to 5: its tables (buckets, pairs,
// ring depth), which candidate a search finds and prefers, and the parses
// each level makes with it.
#include "codec/ring_match_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using cx::Match;
using cx::RingMatchFinder;

struct Token {
  uint16_t length;    // 1 for a literal
  uint16_t distance;  // 0 for a literal
  bool operator==(const Token&) const = default;
};

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A finder over one source block with its own region, set up as the encoder
// sets it up for a level's K and a work area of 63000 bytes.
struct Finder {
  std::vector<uint8_t> src;
  std::vector<uint16_t> region;
  RingMatchFinder mf;

  Finder(std::vector<uint8_t> source, uint16_t K, uint16_t depth) : src(std::move(source)) {
    uint16_t h = cx::mf_buckets(K);
    region.assign(cx::mf_region_bytes(h, depth) / 2, 0x5A5A);
    mf.reset(region.data(), h, depth, K, src.data(), static_cast<uint16_t>(src.size()));
  }

  // The encoder's greedy parse: find at every token start, insert after it.
  // Also reports every position any find offered.
  std::vector<Token> parse(std::vector<uint16_t>* offered = nullptr) {
    std::vector<Token> tokens;
    uint16_t n = static_cast<uint16_t>(src.size());
    uint16_t i = 0;
    while (n >= 2 && i < n - 2) {
      Match m = mf.find(i);
      uint16_t s = i;
      if (m.length) {
        tokens.push_back({m.length, static_cast<uint16_t>(i - m.position)});
        if (offered) offered->push_back(m.position);
        i += m.length;
      } else {
        tokens.push_back({1, 0});
        ++i;
      }
      mf.insert_token(s, i, m.bucket);
    }
    return tokens;
  }
};

std::vector<Token> literals(size_t count) { return std::vector<Token>(count, Token{1, 0}); }

TEST(RingMatchFinderTables, BucketAndPairIndexOfAbc) {
  // (0x61 + 0x6200) XOR (0x63 * 16) = 0x6451 = 25681.
  struct Case {
    uint16_t K, buckets, bucket;
  } cases[] = {{0, 4013, 1603}, {1, 1487, 402}, {2, 911, 173}, {3, 711, 85}, {9, 711, 85}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.K);
    EXPECT_EQ(cx::mf_buckets(c.K), c.buckets);
    Finder f(bytes("abc"), c.K, 1);
    EXPECT_EQ(f.mf.bucket_of(0), c.bucket);
  }
  EXPECT_EQ(cx::mf_pair_index(bytes("ab").data()), 486);
}

TEST(RingMatchFinderTables, BucketOfEveryValueIsTheHashModuloH) {
  // The division-free modulo must agree with % on every 16-bit hash value.
  for (uint16_t K = 0; K <= 3; ++K) {
    uint16_t h = cx::mf_buckets(K);
    Finder f(std::vector<uint8_t>(3), K, 1);
    for (uint32_t b2 : {0u, 1u, 0x0Fu, 0x10u, 0xFFu})
      for (uint32_t b1 = 0; b1 < 256; ++b1)
        for (uint32_t b0 = 0; b0 < 256; ++b0) {
          f.src[0] = uint8_t(b0), f.src[1] = uint8_t(b1), f.src[2] = uint8_t(b2);
          uint16_t value = uint16_t((b0 + 256 * b1) ^ (b2 * 16));
          ASSERT_EQ(f.mf.bucket_of(0), value % h) << b0 << ' ' << b1 << ' ' << b2;
        }
  }
}

TEST(RingMatchFinderTables, RingDepthFromWorkSize) {
  constexpr uint16_t kMin = CX_ENCODE_WORK_MIN, kMax = CX_ENCODE_WORK_MAX;
  struct Case {
    uint16_t models, K, work, depth;
  } cases[] = {
      {1, 1, kMin, 3},  {1, 1, 63000, 18}, {1, 1, kMax, 19},  {2, 2, kMin, 5},   {2, 2, 63000, 30},
      {2, 2, kMax, 31}, {3, 3, kMin, 6},   {3, 3, 63000, 37}, {3, 3, kMax, 39},  {0, 0, kMin, 1},
      {0, 0, 63000, 6}, {0, 0, kMax, 6},   {0, 3, kMin, 10},  {0, 3, 63000, 41}, {0, 3, kMax, 43},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "M=" << c.models << " K=" << c.K << " W=" << c.work);
    uint16_t h = cx::mf_buckets(c.K);
    uint16_t d = cx::mf_ring_depth(c.work, c.models, h);
    EXPECT_EQ(d, c.depth);
    // The region fits behind the model records.
    EXPECT_LE(CX_MODEL_BYTES * c.models + cx::mf_region_bytes(h, d), c.work);
  }
  EXPECT_EQ(cx::mf_ring_depth(2000, 0, 711), 0);
  EXPECT_EQ(cx::mf_ring_depth(6000, 3, 711), 0);
}

TEST(RingMatchFinderTables, ResetFillsOnlyTheRegion) {
  uint16_t h = cx::mf_buckets(3), d = 5;
  size_t words = cx::mf_region_bytes(h, d) / 2;
  std::vector<uint16_t> region(words + 4, 0x1234);
  std::vector<uint8_t> src(10, 7);
  RingMatchFinder mf;
  mf.reset(region.data(), h, d, 3, src.data(), 10);
  for (size_t w = 0; w < 1024u + h; ++w) ASSERT_EQ(region[w], 0) << w;
  for (size_t w = 1024u + h; w < words; ++w) ASSERT_EQ(region[w], 0xFFFF) << w;
  for (size_t w = words; w < region.size(); ++w) EXPECT_EQ(region[w], 0x1234);
}

TEST(RingMatchFinderFind, PositionZeroHasNoCandidate) {
  for (uint16_t K = 0; K <= 3; ++K) {
    Finder f(bytes("aaaaaaaa"), K, 4);
    EXPECT_EQ(f.mf.find(0).length, 0) << K;
  }
}

TEST(RingMatchFinderFind, NewestOfEqualCandidatesWins) {
  // "abcd" at 0, 5 and 10 (the rest differs); at 15 all three are 4 long.
  Finder f(bytes("abcdXabcdYabcdZabcdW--"), 3, 8);
  for (uint16_t p = 0; p < 15; ++p) f.mf.insert(p, f.mf.bucket_of(p));
  Match m = f.mf.find(15);
  EXPECT_EQ(m.length, 4);
  EXPECT_EQ(m.position, 10);
  // A strictly longer older candidate still beats a newer shorter one.
  Finder g(bytes("abcdeXabcdYabcde--"), 3, 8);
  for (uint16_t p = 0; p < 11; ++p) g.mf.insert(p, g.mf.bucket_of(p));
  m = g.mf.find(11);
  EXPECT_EQ(m.length, 5);
  EXPECT_EQ(m.position, 0);
}

TEST(RingMatchFinderFind, MatchesStopAtTheLongestAndBeforeTheLastTwoBytes) {
  auto r = random_bytes(300, 1);
  std::vector<uint8_t> src = r;
  src.insert(src.end(), r.begin(), r.end());
  src.insert(src.end(), {0xAA, 0xBB});
  {
    Finder f(src, 3, 8);
    for (uint16_t p = 0; p < 300; ++p) f.mf.insert(p, f.mf.bucket_of(p));
    Match m = f.mf.find(300);
    EXPECT_EQ(m.length, CX_MAX_MATCH);
    EXPECT_EQ(m.position, 0);
  }
  {
    // The repeat runs to the very end; the match keeps the last two bytes out.
    std::vector<uint8_t> s(r.begin(), r.begin() + 40);
    s.insert(s.end(), r.begin(), r.begin() + 40);
    Finder f(s, 3, 8);
    for (uint16_t p = 0; p < 40; ++p) f.mf.insert(p, f.mf.bucket_of(p));
    Match m = f.mf.find(40);
    EXPECT_EQ(m.length, 38);
    EXPECT_EQ(m.position, 0);
  }
}

TEST(RingMatchFinderFind, PairTableDistanceRules) {
  struct Case {
    const char* name;
    std::string src;
    uint16_t at;
    uint16_t length;
    uint16_t position;
  } cases[] = {
      {"distance 2", "abab---", 2, 2, 0},
      {"distance 1 refused", "aaab--", 1, 0, 0},
      {"distance 255", "ab" + std::string(253, '-') + "ab--", 255, 2, 0},
      {"distance 256 refused", "ab" + std::string(254, '-') + "ab--", 256, 0, 0},
      {"would cover the last two bytes", "abXab-", 3, 0, 0},
      {"ends just before the last two bytes", "abXab--", 3, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> src = bytes(c.src);
    Finder f(src, 3, 8);
    for (uint16_t p = 0; p < c.at; ++p) f.mf.insert(p, f.mf.bucket_of(p));
    Match m = f.mf.find(c.at);
    EXPECT_EQ(m.length, c.length);
    if (c.length) {
      EXPECT_EQ(m.position, c.position);
    }
  }
}

TEST(RingMatchFinderFind, PairOverwrittenBySameIndexOtherBytes) {
  // "ab" and 0x41 0xE2 share pair index 486: 0x104 XOR 0xE2 = 0x1E6.
  std::vector<uint8_t> src = {'a', 'b', 'x', 0x41, 0xE2, 'y', 'a', 'b', '-', '-'};
  ASSERT_EQ(cx::mf_pair_index(src.data() + 3), cx::mf_pair_index(src.data()));
  Finder f(src, 3, 8);
  for (uint16_t p = 0; p < 6; ++p) f.mf.insert(p, f.mf.bucket_of(p));
  EXPECT_EQ(f.mf.find(6).length, 0);
}

TEST(RingMatchFinderParse, LongRunOfOneByteAtLevel3) {
  Finder f(std::vector<uint8_t>(400, 0x55), 3, 37);
  std::vector<Token> want = literals(3);
  for (uint16_t l : {3, 6, 12, 24}) want.push_back({l, l});
  std::vector<Token> got = f.parse();
  ASSERT_GT(got.size(), want.size() + 3);
  EXPECT_EQ(std::vector<Token>(got.begin(), got.begin() + 7), want);
  // From 48 on every match is 37 at 37, the oldest position the ring still
  // holds, until the tail before the last two bytes is shorter than that.
  uint32_t pos = 48;
  for (size_t t = 7; t < got.size(); ++t) {
    uint16_t room = static_cast<uint16_t>(398 - pos);
    if (room < 3) break;  // the tail is too short for a ring match
    uint16_t l = room < 37 ? room : 37;
    EXPECT_EQ(got[t], (Token{l, l})) << "token " << t << " at " << pos;
    pos += got[t].length;
  }
  EXPECT_EQ(pos, 398u);
}

TEST(RingMatchFinderParse, AbTwelveTimesDiffersBetweenLevels4And5) {
  std::string ab;
  for (int k = 0; k < 12; ++k) ab += "ab";
  std::vector<Token> head = {{1, 0}, {1, 0}, {2, 2}, {4, 4}, {8, 8}};
  Finder level4(bytes(ab), 0, 6);
  std::vector<Token> t4 = level4.parse();
  std::vector<Token> w4 = head;
  w4.push_back({6, 8});
  EXPECT_EQ(t4, w4);
  Finder level5(bytes(ab), 3, 41);
  std::vector<Token> t5 = level5.parse();
  std::vector<Token> w5 = head;
  w5.push_back({6, 6});
  EXPECT_EQ(t5, w5);
}

TEST(RingMatchFinderParse, Level4NeverOffersPositionsInsideMatches) {
  // Repetitive data with plenty of matches; record token starts.
  std::mt19937 rng(7);
  std::vector<uint8_t> src;
  auto words = random_bytes(64, 3);
  while (src.size() < 20000) {
    size_t at = rng() % 58, len = 2 + rng() % 5;
    src.insert(src.end(), words.begin() + at, words.begin() + at + len);
  }
  Finder f(src, 0, 6);
  std::vector<uint16_t> offered;
  std::vector<Token> tokens = f.parse(&offered);
  std::vector<bool> start(src.size(), false);
  uint32_t pos = 0;
  size_t matches = 0;
  for (const Token& t : tokens) {
    start[pos] = true;
    pos += t.length;
    matches += t.distance != 0;
  }
  ASSERT_GT(matches, 1000u);
  for (uint16_t p : offered) ASSERT_TRUE(start[p]) << p;
  // With insertion inside matches (level 5) such positions are offered.
  Finder g(src, 3, 41);
  std::vector<uint16_t> offered5;
  std::vector<Token> tokens5 = g.parse(&offered5);
  std::vector<bool> start5(src.size(), false);
  pos = 0;
  for (const Token& t : tokens5) start5[pos] = true, pos += t.length;
  size_t inside = 0;
  for (uint16_t p : offered5) inside += !start5[p];
  EXPECT_GT(inside, 0u);
}

TEST(RingMatchFinderParse, EveryMatchIsRealAndWithinItsLimits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> src;
  };
  std::vector<uint8_t> text;
  const char* words[] = {"the ", "codec ", "block ", "ring ", "of ", "a ", "match "};
  std::mt19937 rng(11);
  while (text.size() < 30000) {
    const char* w = words[rng() % 7];
    text.insert(text.end(), w, w + std::char_traits<char>::length(w));
  }
  Case cases[] = {
      {"text", text}, {"random", random_bytes(30000, 5)}, {"run", std::vector<uint8_t>(5000, 0)}};
  for (const auto& c : cases) {
    for (uint16_t K = 0; K <= 3; ++K) {
      SCOPED_TRACE(testing::Message() << c.name << " K=" << K);
      Finder f(c.src, K, K == 0 ? 6 : 30);
      uint32_t pos = 0;
      uint16_t n = static_cast<uint16_t>(c.src.size());
      for (const Token& t : f.parse()) {
        if (t.distance) {
          ASSERT_GE(t.length, 2);
          ASSERT_LE(t.length, CX_MAX_MATCH);
          ASSERT_LE(t.length, t.distance);
          ASSERT_LE(pos + t.length, n - 2u);
          if (t.length == 2) {
            ASSERT_LE(t.distance, CX_SHORT_MAX_DISTANCE);
          }
          for (uint16_t k = 0; k < t.length; ++k)
            ASSERT_EQ(c.src[pos + k], c.src[pos - t.distance + k]) << pos;
        }
        pos += t.length;
      }
      EXPECT_EQ(pos, n - 2u);
    }
  }
}

}  // namespace
