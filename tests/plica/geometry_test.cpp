// The payload's pixel layout, read as brevia's payload reader would read it.
#include "plica/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/bmp.h"

namespace {

using plica::PixelRegion;

void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// An 8-bit BMP of width x height with a 256-entry palette, rows of index 7.
std::string bmp(uint32_t width, uint32_t height) {
  const uint32_t stride = (width + 3) & ~3u;
  return BmpHeader(width, height) + std::string(1024 + stride * height, '\7');
}

// head followed by rest (built by appending: GCC 12 warns falsely on operator+).
std::string joined(std::string head, const std::string& rest) { return head.append(rest); }

std::vector<PixelRegion> regions_of(const std::string& payload, size_t max = plica::kMaxRegions) {
  std::vector<PixelRegion> out(max);
  const size_t head = payload.size() < 63000 ? payload.size() : 63000;
  out.resize(plica::payload_regions(reinterpret_cast<const uint8_t*>(payload.data()), head,
                                    payload.size(), out.data(), max));
  return out;
}

void expect_regions(const std::vector<PixelRegion>& got, const std::vector<PixelRegion>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].offset, want[i].offset) << "region " << i;
    EXPECT_EQ(got[i].length, want[i].length) << "region " << i;
    EXPECT_EQ(got[i].stride, want[i].stride) << "region " << i;
    EXPECT_EQ(got[i].width, want[i].width) << "region " << i;
  }
}

// A whole-GIF payload: the version byte, the table, a skeleton, the rows.
std::string whole_gif(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, size_t skeleton) {
  std::string bytes(1 + 4 + 12 * sizes.size() + 4 + skeleton, 's');
  bytes[0] = static_cast<char>(200);
  put32(bytes, 1, static_cast<uint32_t>(sizes.size()));
  uint32_t at = static_cast<uint32_t>(bytes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    put32(bytes, 5 + 12 * i, at);
    put32(bytes, 9 + 12 * i, sizes[i].first);
    put32(bytes, 13 + 12 * i, sizes[i].second);
    at += sizes[i].first * sizes[i].second;
  }
  put32(bytes, 5 + 12 * sizes.size(), static_cast<uint32_t>(skeleton));
  return bytes + std::string(at - bytes.size(), '\7');
}

TEST(Geometry, WholeGifPayloadsGiveEachImagesRows) {
  // 4x2, one kept as it stood, 4x1: one region of width 4; then 3x5.
  const std::string p = whole_gif({{4, 2}, {0, 0}, {4, 1}, {3, 5}}, 20);
  const uint64_t rows = 1 + 4 + 48 + 4 + 20;
  expect_regions(regions_of(p), {{0, rows, 0, 0}, {rows, 12, 4, 4}, {rows + 12, 15, 3, 3}});
  // No room for every width: the rest is other bytes.
  const std::string many = whole_gif({{4, 2}, {3, 1}, {5, 1}, {6, 1}}, 0);
  const uint64_t at = 1 + 4 + 48 + 4;
  expect_regions(regions_of(many, 3), {{0, at, 0, 0}, {at, 8, 4, 4}, {at + 8, 14, 0, 0}});
  // Images only: no skeleton after the table but its length.
  expect_regions(regions_of(whole_gif({}, 7)), {{0, 16, 0, 0}});
  // A table whose offsets disagree with the rows' places is no layout.
  std::string moved = p;
  put32(moved, 5 + 12 * 2, 1);
  EXPECT_TRUE(regions_of(moved).empty());
  EXPECT_TRUE(regions_of(p.substr(0, p.size() - 1)).empty());
}

TEST(Geometry, PlainPayloadsGiveTheBytesBeforeTheRowsTheRowsAndWhatFollows) {
  const std::string image = bmp(5, 3);  // stride 8
  expect_regions(regions_of(joined("\x57", image)), {{0, 1 + 1078, 0, 0}, {1079, 24, 8, 5}});
  // A GIF90a's payload has no comment either.
  expect_regions(regions_of(joined("\x5A", image)), {{0, 1 + 1078, 0, 0}, {1079, 24, 8, 5}});
  // Version 89: the comment and its zero byte lie before the BMP.
  const std::string commented = joined(std::string("\x59hi there\0", 10), image);
  expect_regions(regions_of(commented), {{0, 10 + 1078, 0, 0}, {1088, 24, 8, 5}});
  // An empty comment is its zero byte alone.
  expect_regions(regions_of(joined(std::string("\x59\0", 2), image)),
                 {{0, 2 + 1078, 0, 0}, {1080, 24, 8, 5}});
  // The reader takes at most kCommentBound comment bytes: the BMP follows them
  // directly when no zero byte came first.
  expect_regions(regions_of(joined("\x59" + std::string(plica::kCommentBound, 'c'), image)),
                 {{0, 10001 + 1078, 0, 0}, {11079, 24, 8, 5}});
  // Bytes after the rows are a region of their own.
  expect_regions(regions_of(joined("\x57", image + "tail")),
                 {{0, 1079, 0, 0}, {1079, 24, 8, 5}, {1103, 4, 0, 0}});
  // Rows a multiple of four wide have no padding.
  expect_regions(regions_of(joined("\x57", bmp(8, 2))), {{0, 1079, 0, 0}, {1079, 16, 8, 8}});
}

TEST(Geometry, ACorpusImageHasItsRowsFound) {
  const std::string gif = BREVIA_CORPUS_DIR "/classic-dog-533x400-16c-fs-89a.gif";
  const std::string image = BmpFromGif(gif);
  if (image.empty()) GTEST_SKIP() << "no " << gif;
  expect_regions(regions_of(joined("\x57", image)), {{0, 1079, 0, 0}, {1079, 536 * 400, 536, 533}});
}

TEST(Geometry, UnknownOrBrokenLayoutsGiveNone) {
  const std::string image = bmp(5, 3);
  std::string four_bit = image;
  four_bit[28] = 4;
  std::string compressed = image;
  compressed[30] = 1;
  std::string top_down = image;
  put32(top_down, 22, static_cast<uint32_t>(-3));
  std::string no_width = image;
  put32(no_width, 18, 0);
  std::string rows_in_header = image;
  put32(rows_in_header, 10, 20);
  const std::string cases[] = {
      "",
      "\x57",
      joined("\x58", image),                  // no version the plain payload has
      joined("\x57", image.substr(0, 53)),    // the header cut
      joined("\x57", image.substr(0, 1100)),  // the rows cut
      joined("\x57X", image.substr(1)),       // no BMP signature
      "\x59no zero byte",                     // the head ends inside the comment
      joined("\x57", four_bit),
      joined("\x57", compressed),
      joined("\x57", top_down),
      joined("\x57", no_width),
      joined("\x57", rows_in_header),
  };
  for (const std::string& payload : cases)
    EXPECT_TRUE(regions_of(payload).empty()) << "payload of " << payload.size() << " bytes";
  // Too little room for the regions is no layout either.
  EXPECT_TRUE(regions_of(joined("\x57", image + "tail"), 2).empty());
}

}  // namespace
