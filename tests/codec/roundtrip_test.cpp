// CX_COMPRESS then CX_DECOMPRESS: every level gives back every byte of made
// inputs, every model freezes and still decodes, and small capacities end in
// "not shorter" without writing past the margin plica's buffers allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "codec/encoders.h"
#include "codec/model.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWork = 63000;
constexpr uint8_t kCanary = 0xC3;
// What this encoder writes past the capacity at most, verified below for
// every level: the rest of one token, two literals and the end code.
constexpr uint16_t kMargin = 64;
// The compressor program's destination: 300 bytes beyond a 63000 capacity.
constexpr uint16_t kPlicaCapacity = 63000;
constexpr uint16_t kPlicaMargin = 300;

constexpr uint16_t kCanaryBytes = 16;

// The destination for a capacity: the margin, then a canary that must survive.
Bytes destination(uint16_t capacity) { return Bytes(capacity + kMargin + kCanaryBytes, kCanary); }

bool canary_intact(const Bytes& dest) {
  for (size_t k = dest.size() - kCanaryBytes; k < dest.size(); ++k)
    if (dest[k] != kCanary) return false;
  return true;
}

// A work area of kWork bytes, or of a row's own size; 8-byte aligned, as
// every row asks.
struct Work {
  explicit Work(uint32_t size = kWork) : size(size), words((size + 7) / 8) {}
  uint32_t size;
  std::vector<uint64_t> words;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
};

// The rows of CX_COMPRESS's levels.
std::vector<const CxEncoder*> level_rows() {
  std::vector<const CxEncoder*> rows;
  for (const CxEncoder& row : kCxEncoders)
    if (row.entry == CxEntry::compress) rows.push_back(&row);
  return rows;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Words from a small vocabulary with punctuation: compresses well, mostly matches.
Bytes text(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",   "of ",    "and ",     "block ", "codec ",
                                "match ", "ring ",  "literal ", "model ", "split ",
                                "count ", "rank ",  "bits ",    "is ",    "a ",
                                "in ",    "every ", "frozen ",  "code, ", "table. "};
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    std::string w = words[rng() % 20];
    if (rng() % 9 == 0) w[0] = static_cast<char>(w[0] - 32);
    v.insert(v.end(), w.begin(), w.end());
  }
  v.resize(n);
  return v;
}

// One or two random literals, then a copy of 3 to 9 bytes from anywhere
// earlier: plenty of literals and of matches with distance high bytes.
Bytes mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    for (unsigned k = 1 + rng() % 2; k; --k) v.push_back(static_cast<uint8_t>(rng()));
    if (v.size() < 16) continue;
    size_t len = 3 + rng() % 7, from = rng() % (v.size() - 10);
    for (size_t k = 0; k < len; ++k) v.push_back(v[from + k]);
  }
  v.resize(n);
  return v;
}

// Like an 8-bit image: long flat stretches with noise and rows that repeat.
Bytes image_like(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  const size_t row = 640;
  for (size_t k = 0; k < n; ++k) {
    if (k >= row && rng() % 4) {
      v[k] = v[k - row];
    } else {
      v[k] = static_cast<uint8_t>((k / 37) % 200 + rng() % 3);
    }
  }
  return v;
}

Bytes repeated(const std::string& s, size_t n) {
  Bytes v;
  while (v.size() < n) v.insert(v.end(), s.begin(), s.end());
  v.resize(n);
  return v;
}

Bytes ramp(size_t n) {
  Bytes v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(k);
  return v;
}

struct Packed {
  uint16_t result;
  Bytes dest;
};

Packed compress(const CxEncoder& row, const Bytes& src, uint16_t capacity, Work& work) {
  Packed p{0, destination(capacity)};
  p.result = cx_encode(row, p.dest.data(), capacity, src.data(), static_cast<uint16_t>(src.size()),
                       work.data(), work.size);
  return p;
}

// Compresses with a row, decompresses what came out and compares. Returns the
// compressed length, or the source length when no block was made.
uint16_t verify(const CxEncoder& row, const Bytes& src) {
  const uint16_t n = static_cast<uint16_t>(src.size());
  Work work(row.work_size);
  Packed p = compress(row, src, CX_MAX_BLOCK, work);
  EXPECT_FALSE(cx_is_error(p.result));
  EXPECT_TRUE(canary_intact(p.dest));
  if (p.result == n) return n;  // no usable block
  EXPECT_LT(p.result, n);
  EXPECT_TRUE(row.methods & cx_method_bit(p.dest[0] & CX_METHOD_MASK)) << (p.dest[0] & 7);
  // Exactly the stored bytes: nothing after the block is needed.
  Bytes block(p.dest.begin(), p.dest.begin() + p.result);
  Bytes out(n + 16, kCanary);
  Work decodeWork;
  uint16_t r = CX_DECOMPRESS(out.data(), n, block.data(), p.result, decodeWork.data(), kWork);
  EXPECT_EQ(r, n);
  out.resize(n);
  EXPECT_TRUE(out == src) << "decoded bytes differ";
  return p.result;
}

struct Input {
  const char* name;
  Bytes bytes;
  enum { kShrinks, kStays, kEither } expect;  // with every row
};

std::vector<Input> inputs() {
  return {
      {"empty", {}, Input::kStays},
      {"one byte", {'a'}, Input::kStays},
      {"two bytes", {'x', 'y'}, Input::kStays},
      {"three bytes", {'a', 'a', 'a'}, Input::kStays},
      {"hello example", repeated("hello hello hello!", 18), Input::kEither},
      {"hello x10", repeated("hello hello hello!", 180), Input::kShrinks},
      {"short text", text(300, 1), Input::kShrinks},
      {"text 65000", text(65000, 2), Input::kShrinks},
      {"run of zeros 65000", Bytes(65000, 0), Input::kShrinks},
      {"run of 0xFF 4097", Bytes(4097, 0xFF), Input::kShrinks},
      {"ramp 65000", ramp(65000), Input::kShrinks},
      {"mixed 65000", mixed(65000, 3), Input::kShrinks},
      {"mixed 20000", mixed(20000, 4), Input::kShrinks},
      {"image-like 63000", image_like(63000, 5), Input::kShrinks},
      {"repeat longer than 256", repeated(std::string(300, 'q') + "xyz", 9000), Input::kShrinks},
      {"random 65000", random_bytes(65000, 6), Input::kStays},
      {"random 63000", random_bytes(63000, 7), Input::kStays},
      {"random 100", random_bytes(100, 8), Input::kStays},
  };
}

TEST(RoundTrip, EveryEncoderRestoresEveryByte) {
  for (const Input& in : inputs()) {
    for (const CxEncoder& row : kCxEncoders) {
      SCOPED_TRACE(testing::Message() << in.name << ", " << row.name);
      uint16_t c = verify(row, in.bytes);
      if (in.expect == Input::kShrinks) {
        EXPECT_LT(c, in.bytes.size());
      } else if (in.expect == Input::kStays) {
        EXPECT_EQ(c, in.bytes.size());
      }
    }
  }
}

TEST(RoundTrip, EveryModelFreezesAndStillDecodes) {
  // mixed(65000) has more than 3001 tokens and literals and more than 5001
  // matches of three bytes or more, so models 1, 2 and 3 all pass from the
  // adaptive phase to fixed codes. Each of them also rescales on the way:
  // 2039 updates of 32 take `total` from 257 past 65501.
  const Bytes src = mixed(65000, 12);
  for (const CxEncoder* row : level_rows()) {
    const unsigned models = cx_method_models(cx_level_method(*row));
    if (models < 2) continue;
    SCOPED_TRACE(row->name);
    Work work;
    Packed p = compress(*row, src, CX_MAX_BLOCK, work);
    ASSERT_LT(p.result, src.size());
    for (unsigned m = 0; m < models; ++m) EXPECT_EQ(cx_model_at(work.data(), m)->adaptive, 0) << m;
    Work decodeWork;
    Bytes out(src.size());
    ASSERT_EQ(CX_DECOMPRESS(out.data(), static_cast<uint16_t>(out.size()), p.dest.data(), p.result,
                            decodeWork.data(), kWork),
              src.size());
    EXPECT_TRUE(out == src);
    for (unsigned m = 0; m < models; ++m)
      EXPECT_EQ(cx_model_at(decodeWork.data(), m)->adaptive, 0) << m;
  }
  // A shorter block rescales model 1 (at least 2039 updates) but stays adaptive.
  const Bytes shorter = mixed(7000, 13);
  Work work;
  const CxEncoder& level3 = kCxEncoders[CX_ENCODER_LEVEL3];
  Packed p = compress(level3, shorter, CX_MAX_BLOCK, work);
  ASSERT_LT(p.result, shorter.size());
  const CxModel* m1 = cx_model_at(work.data(), CX_TOKEN_MODEL);
  EXPECT_EQ(m1->adaptive, 1);
  EXPECT_GE(m1->codedCount, 2039);
  EXPECT_LE(m1->total, CX_TOTAL_MAX);
  EXPECT_EQ(verify(level3, shorter), p.result);
}

TEST(RoundTrip, SmallCapacitiesGiveNAndStayInsideTheMargin) {
  const Bytes sources[] = {text(3000, 14), mixed(6000, 15), Bytes(2000, 'r'), repeated("ab", 24)};
  for (const Bytes& src : sources) {
    const uint16_t n = static_cast<uint16_t>(src.size());
    for (const CxEncoder* row : level_rows()) {
      const uint16_t level = row->argument;
      Work work;
      const uint16_t full = compress(*row, src, CX_MAX_BLOCK, work).result;
      ASSERT_LT(full, n);
      std::vector<uint16_t> capacities;
      for (uint16_t c = 0; c <= 40 && c <= full + 1; ++c) capacities.push_back(c);
      for (int c : {full / 3, full / 2, full - 2, full - 1, full + 0, full + 1})
        capacities.push_back(static_cast<uint16_t>(c));
      for (uint16_t capacity : capacities) {
        SCOPED_TRACE(testing::Message()
                     << "n " << n << ", level " << level << ", capacity " << capacity);
        // Exactly capacity + margin + canary bytes: the sanitizer build sees
        // any write beyond them.
        Bytes dest = destination(capacity);
        uint16_t r = CX_COMPRESS(level, dest.data(), capacity, src.data(), n, work.data(), kWork);
        EXPECT_EQ(r, capacity >= full ? full : n);
        EXPECT_TRUE(canary_intact(dest));
        if (r < n) {
          Bytes out(n);
          Work decodeWork;
          EXPECT_EQ(CX_DECOMPRESS(out.data(), n, dest.data(), r, decodeWork.data(), kWork), n);
          EXPECT_TRUE(out == src);
        }
      }
    }
  }
}

TEST(RoundTrip, CompressorProgramMarginAtCapacity63000) {
  // The compressor program passes 63000 and owns 63300 bytes. Sources that do
  // not fit make the loop stop at the capacity and write the closing tokens
  // past it.
  const Bytes sources[] = {random_bytes(63000, 16), random_bytes(65000, 17), mixed(65000, 18)};
  for (const Bytes& src : sources) {
    for (const CxEncoder* row : level_rows()) {
      const uint16_t level = row->argument;
      SCOPED_TRACE(testing::Message() << "n " << src.size() << ", level " << level);
      Bytes dest(kPlicaCapacity + kPlicaMargin, kCanary);
      Work work;
      uint16_t n = static_cast<uint16_t>(src.size());
      uint16_t r =
          CX_COMPRESS(level, dest.data(), kPlicaCapacity, src.data(), n, work.data(), kWork);
      ASSERT_FALSE(cx_is_error(r));
      size_t end = dest.size();
      while (end > kPlicaCapacity && dest[end - 1] == kCanary) --end;
      EXPECT_LE(end, kPlicaCapacity + size_t{kMargin})
          << "wrote " << end - kPlicaCapacity << " bytes past";
      if (r < n) {
        Bytes out(n);
        Work decodeWork;
        EXPECT_EQ(CX_DECOMPRESS(out.data(), n, dest.data(), r, decodeWork.data(), kWork), n);
        EXPECT_TRUE(out == src);
      }
    }
  }
}

}  // namespace
