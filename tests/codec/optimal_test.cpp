// CX_COMPRESS_BEST: round trips at every effort over made inputs and the
// corpus payloads, each block read back both by CX_DECOMPRESS and by a token
// reader of this test's own that checks the rules every block must keep; the
// capacity and what the destination receives; the argument checks in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/bitstream.h"
#include "codec/cx.h"
#include "codec/format.h"
#include "codec/model.h"
#include "tests/support/bmp.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint16_t kEfforts[] = {CX_EFFORT_FAST, CX_EFFORT_STRONG};
constexpr uint16_t kBlock = 63000;
constexpr uint8_t kCanary = 0xC3;

uint8_t* best_work() {
  static std::vector<uint64_t> words(CX_BEST_WORK_SIZE / 8);
  return reinterpret_cast<uint8_t*>(words.data());
}

struct Packed {
  uint16_t result;
  Bytes dest;  // capacity bytes and 64 more, all kCanary beforehand
};

Packed compress(uint16_t effort, const Bytes& src, uint16_t capacity = CX_MAX_BLOCK) {
  Packed p{0, Bytes(capacity + 64u, kCanary)};
  p.result = CX_COMPRESS_BEST(effort, p.dest.data(), capacity, src.data(), uint16_t(src.size()),
                              best_work(), CX_BEST_WORK_SIZE);
  return p;
}

uint16_t level3_length(const Bytes& src) {
  std::vector<uint16_t> work(32768);
  Bytes dest(CX_MAX_BLOCK + 300);
  return CX_COMPRESS(3, dest.data(), CX_MAX_BLOCK, src.data(), uint16_t(src.size()),
                     reinterpret_cast<uint8_t*>(work.data()), 65500);
}

// What the token reader saw in a block.
struct Reading {
  std::string fault;  // empty when the block keeps every rule
  Bytes out;
  unsigned longest = 0;      // longest match
  unsigned overlapping = 0;  // matches longer than their distance
  unsigned literals = 0;
  bool endsInMatch = false;  // the last token before the end code is a match
  uint16_t result = 0;       // of CX_COMPRESS_BEST
};

// Reads a block of method 6 or 7 as the format lays it out, with the models'
// own decode calls, and checks what every block of the encoder must keep:
// lengths 2 to 256, distances 2 or more and within the bytes made so far, a
// 2-byte match only below 256 (it has no high byte), distance high bytes of
// at most 253 (blocks hold at most 65000 bytes), an end code that ends the
// block in its last byte.
Reading read_tokens(const uint8_t* block, uint16_t length) {
  Reading r;
  const unsigned method = block[0] & CX_METHOD_MASK;
  if (method != CX_METHOD_TWO_MODELS && method != CX_METHOD_THREE_MODELS) {
    r.fault = "method " + std::to_string(method);
    return r;
  }
  alignas(2) static CxModel models[3];
  CX_MODEL_INIT(&models[CX_TOKEN_MODEL], CX_TOKEN_LIMIT);
  CX_MODEL_INIT(&models[CX_HIGH_MODEL], CX_HIGH_LIMIT);
  CX_MODEL_INIT(&models[CX_LITERAL_MODEL], CX_LITERAL_LIMIT);
  CxBitReader in(block, length, CX_METHOD_BITS);
  for (;;) {
    if (in.byte_index() >= length) {
      r.fault = "no end code within the block";
      return r;
    }
    const unsigned symbol = CX_MODEL_DECODE(&models[CX_TOKEN_MODEL], in);
    if (symbol == CX_END_SYMBOL) break;
    r.endsInMatch = symbol != CX_LITERAL_SYMBOL;
    if (symbol == CX_LITERAL_SYMBOL) {
      const unsigned c = method == CX_METHOD_THREE_MODELS
                             ? CX_MODEL_DECODE(&models[CX_LITERAL_MODEL], in)
                             : in.get(8);
      if (c > 255) {
        r.fault = "literal symbol " + std::to_string(c);
        return r;
      }
      r.out.push_back(uint8_t(c));
      ++r.literals;
      continue;
    }
    const unsigned len = symbol + CX_MIN_MATCH;
    const unsigned high = len > CX_MIN_MATCH ? CX_MODEL_DECODE(&models[CX_HIGH_MODEL], in) : 0;
    const unsigned distance = high << 8 | in.get(8);
    const std::string at = " at output byte " + std::to_string(r.out.size());
    if (high > 253) r.fault = "distance high byte " + std::to_string(high) + at;
    if (distance < 2) r.fault = "distance " + std::to_string(distance) + at;
    if (distance > r.out.size()) r.fault = "distance before the block" + at;
    if (!r.fault.empty()) return r;
    for (unsigned k = 0; k < len; ++k) r.out.push_back(r.out[r.out.size() - distance]);
    r.longest = std::max(r.longest, len);
    r.overlapping += len > distance;
  }
  if ((in.bit_index() + 7) / 8 != length) r.fault = "the end code does not end the block";
  return r;
}

// Compresses at the effort and checks the block both ways. Returns the
// token reader's view (empty when no block was made).
Reading round_trip(uint16_t effort, const Bytes& src) {
  const Packed p = compress(effort, src);
  Reading r;
  r.result = p.result;
  if (cx_is_error(p.result)) {
    ADD_FAILURE() << "error " << cx_signed(p.result);
    return r;
  }
  if (p.result == src.size()) return r;
  EXPECT_LT(p.result, src.size());
  r = read_tokens(p.dest.data(), p.result);
  r.result = p.result;
  EXPECT_EQ(r.fault, "");
  EXPECT_TRUE(r.out == src) << "the token reader restores other bytes";
  Bytes out(CX_MAX_BLOCK);
  alignas(2) static uint8_t work[CX_DECODE_WORK_MIN];
  const uint16_t n =
      CX_DECOMPRESS(out.data(), CX_MAX_BLOCK, p.dest.data(), p.result, work, CX_DECODE_WORK_MIN);
  EXPECT_EQ(n, src.size());
  out.resize(n);
  EXPECT_TRUE(out == src) << "CX_DECOMPRESS restores other bytes";
  // Not a byte past the block is written.
  EXPECT_TRUE(
      std::all_of(p.dest.begin() + p.result, p.dest.end(), [](uint8_t b) { return b == kCanary; }));
  return r;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

Bytes periodic(const Bytes& period, size_t n) {
  Bytes v;
  while (v.size() < n) v.insert(v.end(), period.begin(), period.end());
  v.resize(n);
  return v;
}

// Like the rows of a dithered image: noise over a slow ramp, and rows that
// often copy the row above.
Bytes image_like(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (size_t k = 0; k < n; ++k)
    v[k] = k >= 640 && rng() % 3 ? v[k - 640] : uint8_t((k / 53) % 180 + rng() % 4);
  return v;
}

struct Made {
  const char* name;
  Bytes data;
  bool shrinks;
};

std::vector<Made> made_inputs() {
  const Bytes chunk = random_bytes(1000, 7);
  // Long copies back to back: twelve copies of three random chunks, each
  // right after the other, so that a copy begins where the match before ends.
  const Bytes pieces[] = {random_bytes(700, 21), random_bytes(700, 22), random_bytes(700, 23)};
  Bytes copies;
  for (const int piece : {0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 2, 1})
    copies.insert(copies.end(), pieces[piece].begin(), pieces[piece].end());
  Bytes tail_repeat = random_bytes(400, 8);
  tail_repeat.insert(tail_repeat.end(), tail_repeat.begin() + 100, tail_repeat.begin() + 300);
  return {
      {"empty", {}, false},
      {"1 byte", {0x41}, false},
      {"2 bytes", {0x41, 0x41}, false},
      {"3 bytes", {0x41, 0x41, 0x41}, false},
      {"one value repeated", Bytes(5000, 0x5A), true},
      {"period 2", periodic({1, 2}, 3000), true},
      {"period 3", periodic({7, 8, 9}, 3001), true},
      {"period 300", periodic(random_bytes(300, 9), 9000), true},
      {"random bytes", random_bytes(20000, 10), false},
      {"random chunk repeated", periodic(chunk, 8000), true},
      {"repeat touching the last byte", tail_repeat, true},
      {"long copies back to back", copies, true},
      {"65000 image-like bytes", image_like(CX_MAX_BLOCK, 11), true},
  };
}

TEST(CompressBest, MadeInputsRoundTripAtEveryEffort) {
  for (const Made& m : made_inputs()) {
    for (uint16_t effort : kEfforts) {
      SCOPED_TRACE(std::string(m.name) + ", effort " + std::to_string(effort));
      const Reading r = round_trip(effort, m.data);
      EXPECT_EQ(r.result < m.data.size(), m.shrinks) << r.result;
      if (std::string(m.name) == "one value repeated") {
        EXPECT_GT(r.overlapping, 0u);
      }
      if (std::string(m.name) == "random chunk repeated") {
        EXPECT_EQ(r.longest, 256u);
      }
      if (std::string(m.name) == "repeat touching the last byte") {
        EXPECT_TRUE(r.endsInMatch);
      }
      // Nothing but the first 2100 bytes needs a literal: the position where
      // a long match ends is searched like any other, and the next copy is
      // found there.
      if (std::string(m.name) == "long copies back to back") {
        EXPECT_LE(r.literals, 2100u);
      }
    }
  }
}

// Every payload of the corpus, in plica's blocks. The sanitizer build takes
// the first block of each, to keep its run short.
TEST(CompressBest, CorpusPayloadsRoundTripAndBeatLevel3) {
  const fs::path corpus = BREVIA_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> gifs;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".gif") gifs.push_back(entry.path());
  std::sort(gifs.begin(), gifs.end());
  ASSERT_FALSE(gifs.empty());
#ifdef BREVIA_SANITIZED
  const size_t blocks = 1;
#else
  const size_t blocks = 100;
#endif
  size_t level3 = 0, strong = 0;
  for (const fs::path& gif : gifs) {
    const std::string bmp = BmpFromGif(gif.string());
    for (size_t at = 0, b = 0; at < bmp.size() && b < blocks; at += kBlock, ++b) {
      const Bytes src(bmp.begin() + at, bmp.begin() + std::min(bmp.size(), at + kBlock));
      const uint16_t l3 = level3_length(src);
      for (uint16_t effort : kEfforts) {
        SCOPED_TRACE(gif.filename().string() + " block " + std::to_string(b) + ", effort " +
                     std::to_string(effort));
        const uint16_t r = round_trip(effort, src).result;
        if (effort != CX_EFFORT_STRONG) continue;
        EXPECT_LE(r, l3) << "longer than level 3";
        level3 += l3;
        strong += r;
      }
    }
  }
  // The point of it all: clearly smaller than level 3 over the corpus.
  EXPECT_LT(double(strong), 0.95 * double(level3));
}

// Every capacity from a few bytes below what the block needs up past it, one
// by one (a block one byte over its capacity must never pass), and every
// 97th below that for the first source.
TEST(CompressBest, CapacitySweep) {
  const Bytes sources[] = {image_like(6000, 12), image_like(700, 3), image_like(20000, 5)};
  for (const Bytes& src : sources) {
    for (uint16_t effort : kEfforts) {
      SCOPED_TRACE("effort " + std::to_string(effort) + ", " + std::to_string(src.size()) +
                   " bytes");
      const Packed whole = compress(effort, src);
      ASSERT_LT(whole.result, src.size());
      const uint16_t full = whole.result;
      ASSERT_GT(full, 8);
      const uint32_t first = &src == &sources[0] ? 0 : full - 8u;
      for (uint32_t capacity = first; capacity <= full + 3u;
           capacity += capacity + 97 + 8 <= full ? 97 : 1) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        const Packed p = compress(effort, src, uint16_t(capacity));
        if (capacity >= full) {
          ASSERT_EQ(p.result, full);
          EXPECT_TRUE(std::equal(whole.dest.begin(), whole.dest.begin() + full, p.dest.begin()));
        } else {
          ASSERT_EQ(p.result, src.size());
        }
        // The canaries right after the capacity, and everything past the
        // block, stay: no margin is needed.
        const size_t from = p.result < src.size() ? p.result : 0;
        EXPECT_TRUE(std::all_of(p.dest.begin() + from, p.dest.end(),
                                [](uint8_t b) { return b == kCanary; }));
      }
    }
  }
}

TEST(CompressBest, IncompressibleAndTinySourcesGiveTheirLength) {
  for (uint16_t effort : kEfforts) {
    for (const Bytes& src : {random_bytes(kBlock, 13), Bytes{}, Bytes{9}, Bytes{9, 9}}) {
      const Packed p = compress(effort, src);
      EXPECT_EQ(p.result, src.size());
      EXPECT_TRUE(
          std::all_of(p.dest.begin(), p.dest.end(), [](uint8_t b) { return b == kCanary; }));
    }
  }
}

TEST(CompressBest, ArgumentChecksInOrder) {
  const Bytes src(100, 1);
  uint8_t* work = best_work();
  struct Case {
    const char* name;
    uint16_t effort, capacity, length;
    uint8_t* work;
    uint32_t workSize;
    uint16_t expect;
  } cases[] = {
      {"work too small, before all else", 0, 65001, 65001, work, CX_BEST_WORK_SIZE - 1,
       CX_BAD_WORK},
      {"work not 8-byte aligned", 0, 65001, 65001, work + 4, CX_BEST_WORK_SIZE, CX_BAD_WORK},
      {"length above 65000, before the effort", 0, 100, 65001, work, CX_BEST_WORK_SIZE,
       CX_TOO_LONG},
      {"capacity above 65000", 0, 65001, 100, work, CX_BEST_WORK_SIZE, CX_TOO_LONG},
      {"effort 0", 0, 100, 100, work, CX_BEST_WORK_SIZE, CX_UNSUPPORTED},
      {"effort 3", 3, 100, 100, work, CX_BEST_WORK_SIZE, CX_UNSUPPORTED},
  };
  Bytes dest(200, kCanary);
  Bytes big(65001, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* source = c.length > src.size() ? big.data() : src.data();
    EXPECT_EQ(
        CX_COMPRESS_BEST(c.effort, dest.data(), c.capacity, source, c.length, c.work, c.workSize),
        c.expect);
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == kCanary; }));
  }
}

}  // namespace
