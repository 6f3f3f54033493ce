// CX_COMPRESS: the pinned blocks byte for byte at the levels that make them,
// the argument checks and their order, short sources that touch nothing, and
// a work area used only as far as the level's finder tables reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "codec/format.h"
#include "codec/ring_match_finder.h"
#include "golden.h"

namespace {

// Lies between CX_ENCODE_WORK_MIN and CX_ENCODE_WORK_MAX, so tests about other matters get past
// the size check.
constexpr uint16_t kWork = 63000;
// Must not be zero: the encoder clears unused capacity to 0, and only a different fill tells
// cleared bytes from untouched ones.
constexpr uint8_t kCanary = 0xA5;

std::string repeat(const std::string& s, int times) {
  std::string r;
  for (int k = 0; k < times; ++k) r += s;
  return r;
}

// The braces select the iterator-pair constructor, since string iterators do not convert to
// uint8_t.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A work area that is 2-byte aligned, as the codec asks.
struct Work {
  std::vector<uint16_t> words;
  // An odd size is rounded up to whole words: 40001 bytes take 20001 words. Only the first `size`
  // bytes get the fill, so the spare last byte stays 0 and must not be checked against the canary.
  explicit Work(size_t size, uint8_t fill = kCanary) : words((size + 1) / 2) {
    std::fill_n(data(), size, fill);
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
};

struct Compressed {
  uint16_t result;
  std::vector<uint8_t> dest;  // capacity + 300 bytes, canary-filled beforehand
};

// The source length is cast to 16 bits, so src must stay below 65536 bytes. The work area dies on
// return; tests that inspect it call CX_COMPRESS themselves.
Compressed compress(uint16_t level, const std::vector<uint8_t>& src, uint16_t capacity = 65000,
                    uint16_t workSize = kWork) {
  Compressed c{0, std::vector<uint8_t>(capacity + 300u, kCanary)};
  Work work(workSize);
  c.result = CX_COMPRESS(level, c.dest.data(), capacity, src.data(),
                         static_cast<uint16_t>(src.size()), work.data(), workSize);
  return c;
}

TEST(EncoderBlocks, ByteExactBlocks) {
  for (const golden::Entry& e : golden::kEntries) {
    const std::vector<uint8_t> src = golden::source(e.source);
    const std::vector<uint8_t> block = golden::block(e.block).bytes;
    // Each character is one level digit, so "45" runs levels 4 and 5. An entry with "" encodes
    // nothing, though its two files are still read.
    for (const char* l = e.levels; *l; ++l) {
      const uint16_t level = static_cast<uint16_t>(*l - '0');
      SCOPED_TRACE(testing::Message() << e.block << " level " << level);
      Compressed out = compress(level, src);
      // A block no shorter than its source is not used: the result is then
      // the source's length, but the finished block is in the destination.
      EXPECT_EQ(out.result, block.size() < src.size() ? block.size() : src.size());
      std::vector<uint8_t> head(out.dest.begin(), out.dest.begin() + block.size());
      EXPECT_EQ(head, block);
      // The rest of the capacity was cleared.
      for (size_t k = block.size(); k < 65000; ++k) ASSERT_EQ(out.dest[k], 0) << k;
    }
  }
}

// The work-area range that cx.h promises to callers.
static_assert(CX_ENCODE_WORK_MIN == 18432 && CX_ENCODE_WORK_MAX == 65500);

// Rows that break two rules fix the precedence: work area first, then length and capacity, then
// level. Level 0 with a work size of 18431 must give CX_BAD_WORK, and level 7 with length 65001
// must give CX_TOO_LONG.
TEST(EncoderArguments, ChecksInOrder) {
  struct Case {
    const char* name;
    uint16_t level, capacity, length, workSize;
    bool misaligned;
    uint16_t result;
  } cases[] = {
      {"level 0", 0, 100, 50, kWork, false, CX_UNSUPPORTED},
      {"level 6", 6, 100, 50, kWork, false, CX_UNSUPPORTED},
      {"work 18431", 3, 100, 50, CX_ENCODE_WORK_MIN - 1, false, CX_BAD_WORK},
      {"work 18431 before a wrong level", 0, 100, 50, CX_ENCODE_WORK_MIN - 1, false, CX_BAD_WORK},
      {"work 65501", 3, 100, 50, CX_ENCODE_WORK_MAX + 1, false, CX_BAD_WORK},
      {"work 18431 before a long source", 3, 100, 65001, CX_ENCODE_WORK_MIN - 1, false,
       CX_BAD_WORK},
      {"misaligned work", 3, 100, 50, kWork, true, CX_BAD_WORK},
      {"length 65001", 3, 100, 65001, kWork, false, CX_TOO_LONG},
      {"length 65001 before a wrong level", 7, 100, 65001, kWork, false, CX_TOO_LONG},
      {"capacity 65001", 3, 65001, 50, kWork, false, CX_TOO_LONG},
      {"capacity 65001 before a wrong level", 0, 65001, 50, kWork, false, CX_TOO_LONG},
  };
  // As long as the largest length in the table, so no row passes a length beyond the buffer.
  std::vector<uint8_t> src(65001, 'q');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dest(66000, kCanary);
    // Leaves room for the one-byte shift of the misaligned row and for the largest size passed,
    // 65501.
    Work work(65536 + 2);
    uint8_t* w = work.data() + (c.misaligned ? 1 : 0);
    uint16_t r = CX_COMPRESS(c.level, dest.data(), c.capacity, src.data(), c.length, w, c.workSize);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(cx_signed(r), cx_signed(c.result));
    for (uint8_t b : dest) ASSERT_EQ(b, kCanary);
    // Scans from the aligned start, not from w, so the byte before a shifted pointer is covered
    // too.
    for (size_t k = 0; k < 65536; ++k) ASSERT_EQ(work.data()[k], kCanary);
  }
  // The limits themselves are accepted.
  for (uint16_t workSize : {uint16_t{CX_ENCODE_WORK_MIN}, uint16_t{CX_ENCODE_WORK_MAX}}) {
    std::vector<uint8_t> dest(65300);
    Work work(workSize);
    // One repeated byte compresses well; a result of 65000 would mean the block came out no
    // shorter than its source.
    uint16_t r = CX_COMPRESS(5, dest.data(), 65000, src.data(), 65000, work.data(), workSize);
    EXPECT_LT(r, 65000) << workSize;
  }
}

TEST(EncoderArguments, ShortSourcesTouchNothing) {
  for (uint16_t level = 1; level <= 5; ++level) {
    for (uint16_t n : {uint16_t{0}, uint16_t{1}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " n " << n);
      std::vector<uint8_t> dest(400, kCanary);
      Work work(kWork);
      const uint8_t src[1] = {'z'};
      // The expected result is n itself, 0 or 1, at every level.
      EXPECT_EQ(CX_COMPRESS(level, dest.data(), 100, src, n, work.data(), kWork), n);
      for (uint8_t b : dest) ASSERT_EQ(b, kCanary);
      for (size_t k = 0; k < kWork; ++k) ASSERT_EQ(work.data()[k], kCanary);
    }
  }
}

TEST(EncoderWorkArea, NothingBeyondTheFinderTablesIsTouched) {
  struct Level {
    // `models` counts the CX_MODEL_BYTES areas a level keeps in the work area, and K goes to
    // mf_buckets; levels 4 and 5 keep no models.
    uint16_t level, models, K;
  } levels[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 0, 0}, {5, 0, 3}};
  std::vector<uint8_t> src = bytes(repeat("work area bounds ", 500));
  for (uint16_t workSize :
       {uint16_t{CX_ENCODE_WORK_MIN}, uint16_t{40001}, kWork, uint16_t{CX_ENCODE_WORK_MAX}}) {
    for (const auto& l : levels) {
      SCOPED_TRACE(testing::Message() << "level " << l.level << " work " << workSize);
      std::vector<uint8_t> dest(65300);
      // The 64 extra bytes lie past the size passed to the encoder, so an overrun lands on
      // canaries.
      Work work(workSize + 64);
      uint16_t r = CX_COMPRESS(l.level, dest.data(), 65000, src.data(),
                               static_cast<uint16_t>(src.size()), work.data(), workSize);
      // The source is 17 * 500 = 8500 bytes; a smaller result rules out the fallback that returns
      // the source's length.
      ASSERT_LT(r, src.size());
      // The bucket count comes first because the ring depth is computed from it, together with the
      // work size and the number of models.
      uint16_t h = cx::mf_buckets(l.K);
      size_t used = CX_MODEL_BYTES * l.models +
                    cx::mf_region_bytes(h, cx::mf_ring_depth(workSize, l.models, h));
      ASSERT_LE(used, workSize);
      // Starts at the first byte after the models and finder tables, so it covers both the unused
      // remainder of workSize and the 64 bytes behind it.
      for (size_t k = used; k < workSize + 64u; ++k) ASSERT_EQ(work.data()[k], kCanary) << k;
    }
  }
}

}  // namespace
