// The payload's pixel layout, read as brevia's payload reader would read it.
#include "plica/geometry.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(Geometry, PlainPayloadsGiveTheBytesBeforeTheRowsTheRowsAndWhatFollows) {
  const std::string image = bmp(5, 3);  // stride 8
  expect_regions(regions_of(joined("\x57", image)), {{0, 1 + 1078, 0, 0}, {1079, 24, 8, 5}});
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
