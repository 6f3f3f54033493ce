// The two conversions end to end: the BMP that packing writes, the comment it
// captures, the GIF that restoring writes, and the results of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brevia/convert.h"
#include "brevia/state.h"
#include "kit/kit.h"
#include "kit_helpers.h"

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first. The top byte is cast to uint32_t before its shift, since a value
// of 0x80 or more would otherwise reach the sign bit of an int. Nothing is checked here, so the
// caller must know that at + 3 lies inside b.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class Conversion : public InScratchDir {};

// The expected numbers follow from the image. The offset is 54 header bytes plus 4 per colour, so
// 16 colours give 54 + 64 = 118 and 256 give 1078. The row size is the width rounded up to a
// multiple of 4, so 33 pixels take 36 bytes.
struct BmpCase {
  const char* name;
  GifRecipe gif;
  uint32_t offset;   // of the pixel data
  uint32_t colours;  // used and important
  uint32_t rowSize;
};

TEST_F(Conversion, BmpLayoutFollowsTheImage) {
  const BmpCase cases[] = {
      {"16 colours", {.width = 7, .height = 5, .globalBits = 4}, 118, 16, 8},
      {"10 pixels wide", {.width = 10, .height = 3}, 1078, 256, 12},
      {"2 colours, code size 2",
       {.version = 87, .width = 33, .height = 2, .globalBits = 1},
       62,
       2,
       36},
      {"no colour table: grey ramp", {.width = 5, .height = 4, .globalBits = 0}, 1078, 256, 8},
      {"local table in place of global",
       {.width = 4, .height = 4, .globalBits = 8, .localBits = 3},
       86,
       8,
       4},
  };
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGif("in.gif", c.gif));
    ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
    std::vector<uint8_t> bmp = ReadBytes(kBmpTemp);
    // The header fields below are read without further checks, the last of them at bytes 50 to 53,
    // so a shorter file has to stop the test here.
    ASSERT_GE(bmp.size(), 54u);
    const uint32_t h = static_cast<uint32_t>(c.gif.height);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), bmp.size());
    EXPECT_EQ(le32(bmp, 10), c.offset);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), static_cast<uint32_t>(c.gif.width));
    // The height is stored as a positive number, which in a BMP means that the bottom row comes
    // first; the pixel loop below relies on that order.
    EXPECT_EQ(le32(bmp, 22), h);
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 8);
    EXPECT_EQ(le32(bmp, 30), 0u);
    EXPECT_EQ(le32(bmp, 34), bmp.size() - c.offset);
    EXPECT_EQ(le32(bmp, 46), c.colours);
    EXPECT_EQ(le32(bmp, 50), c.colours);
    // Fatal on a mismatch, because the loops below index the palette and rows from these numbers.
    // For 10 by 3 pixels it is 1078 + 3 * 12 = 1114 bytes.
    ASSERT_EQ(bmp.size(), c.offset + h * c.rowSize);

    // A local table wins over the global one, so the last case expects 8 colours from its 3 local
    // bits and not 256. Zero means that neither table exists, and the palette must then be the
    // grey ramp.
    int bits = c.gif.localBits ? c.gif.localBits : c.gif.globalBits;
    for (uint32_t i = 0; i < c.colours; ++i) {
      Rgb want =
          bits ? FixtureColour(static_cast<int>(i)) : Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
      // A palette entry is stored as blue, green, red and a zero byte, hence the reversed indices.
      const uint8_t* q = &bmp[54 + 4 * i];
      ASSERT_EQ((Rgb{q[2], q[1], q[0]}), want) << "palette entry " << i;
      ASSERT_EQ(q[3], 0);
    }
    std::vector<uint8_t> pixels = GifPixels(c.gif);
    for (uint32_t y = 0; y < h; ++y) {
      // Image row 0 is the last one in the file. With 5 rows of 8 bytes at offset 118 it starts at
      // 118 + 4 * 8 = 150, and row 4 starts at 118.
      const uint8_t* row = &bmp[c.offset + (h - 1 - y) * c.rowSize];  // bottom-up
      for (int x = 0; x < c.gif.width; ++x)
        ASSERT_EQ(row[x], pixels[y * c.gif.width + x]) << "pixel " << x << "," << y;
      for (uint32_t x = c.gif.width; x < c.rowSize; ++x)
        ASSERT_EQ(row[x], 0) << "padding of row " << y;
    }
  }
}

// The comments are placed before the first image, between it and the optional second image, and at
// the end. The expected text is what both getgifcomment and szComments must hold.
struct CommentCase {
  const char* name;
  std::vector<std::string> before, after;
  bool secondImage;
  std::vector<std::string> atEnd;
  std::string expected;
};

TEST_F(Conversion, CommentCaptureRule) {
  const std::string big(12000, 'x');
  // The digits make the cut visible: 9990 letters plus "012345678" are 9999 characters, so the
  // kept text must end in 8, and a limit wrong by one would show.
  const std::string sized = std::string(9990, 'a') + "0123456789" + "tail";
  const CommentCase cases[] = {
      {"two before the image keep the second", {"first", "second"}, {}, false, {}, "second"},
      {"only after the image is found", {}, {"after"}, false, {}, "after"},
      {"before wins over after", {"before"}, {"after"}, false, {}, "before"},
      {"last of several after the image", {}, {"one", "two"}, false, {}, "two"},
      {"not past the next image", {}, {}, true, {"late"}, ""},
      {"after the first image, not the second", {}, {"mine"}, true, {"late"}, "mine"},
      {"12000 characters keep 9999", {big}, {}, false, {}, big.substr(0, 9999)},
      {"cut at 9999 across sub-blocks", {sized}, {}, false, {}, sized.substr(0, 9999)},
      {"a zero byte ends it", {std::string("ab\0cd", 5)}, {}, false, {}, "ab"},
      {"no comment leaves it empty", {}, {}, false, {}, ""},
  };
  for (const CommentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GifRecipe recipe{.commentsBefore = c.before,
                           .commentsAfter = c.after,
                           .secondImage = c.secondImage,
                           .commentsAtEnd = c.atEnd};
    ASSERT_TRUE(WriteGif("in.gif", recipe));
    // One byte more than kMaxComment leaves room for the zero that ends the text, which
    // std::string(text) below depends on.
    char text[kMaxComment + 1];
    EXPECT_EQ(getgifcomment("in.gif", text, sizeof text), kKitOk);
    EXPECT_EQ(std::string(text), c.expected);
    // With two images the rule is checked through getgifcomment alone, since the conversion
    // refuses the file and leaves no captured comment to compare.
    if (c.secondImage) {
      // brevia packs no GIF of two images at all.
      EXPECT_EQ(ConvertGifToUno("in.gif"), kConvertMultiImage);
      continue;
    }
    // Stale text is planted so that the case without a comment proves something: the conversion
    // has to empty szComments, not merely leave it as it was.
    szComments = "left over from an earlier file";
    ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
    EXPECT_EQ(iVersion, 89);
    EXPECT_EQ(szComments, c.expected);
  }
}

// Unlike a version 89 file without a comment, which empties szComments, a version 87 file leaves
// the earlier text in place, even when the file itself carries a comment.
TEST_F(Conversion, Version87LeavesTheCommentAlone) {
  ASSERT_TRUE(WriteGif("in.gif", {.version = 87, .commentsBefore = {"ignored"}}));
  szComments = "kept";
  ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
  EXPECT_EQ(iVersion, 87);
  EXPECT_EQ(szComments, "kept");
}

struct RefusalCase {
  const char* name;
  GifRecipe gif;
  ConvertResult expected;
};

// What the restored GIF cannot show as the original does is refused before
// any BMP is written.
TEST_F(Conversion, WhatTheRestoreWouldChangeIsRefused) {
  // The last case breaks several rules at once and so fixes the order of the checks: transparency
  // is reported ahead of placement and screen size.
  const RefusalCase cases[] = {
      {"a transparent colour", {.transparent = 0}, kConvertTransparent},
      {"placed right of 0,0", {.left = 1}, kConvertPlaced},
      {"placed below 0,0", {.top = 2}, kConvertPlaced},
      {"a wider screen", {.screenWidth = 5}, kConvertScreenSize},
      {"a screen shorter than the image",
       {.screenWidth = 4, .screenHeight = 2},
       kConvertScreenSize},
      {"all three: the transparency is named",
       {.left = 3, .screenWidth = 2, .transparent = 0},
       kConvertTransparent},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGif("in.gif", c.gif));
    EXPECT_EQ(ConvertGifToUno("in.gif"), c.expected);
    // No case here may write the BMP, so the file is not removed between cases; one left behind by
    // an earlier case would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(kBmpTemp));
  }
}

struct RestoreCase {
  const char* name;
  GifRecipe gif;
};

// Whatever table or interlacing the source had, the result has one global table of 256 entries and
// plain row order. readWrittenGif enforces that layout through its fault, and the rest is compared
// with giflib's reading of the source.
TEST_F(Conversion, RestoredGifIsAlwaysTheSameShape) {
  const RestoreCase cases[] = {
      {"local colour table", {.width = 9, .height = 6, .globalBits = 2, .localBits = 5}},
      {"interlaced", {.width = 11, .height = 21, .interlace = true}},
      {"both, no global table",
       {.width = 11, .height = 21, .globalBits = 0, .localBits = 6, .interlace = true}},
      {"one pixel", {.width = 1, .height = 1, .globalBits = 1}},
      {"wider than 32767", {.width = 40000, .height = 2, .globalBits = 4}},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGif("in.gif", c.gif));
    FirstImage source = ReadFirstImage("in.gif");
    ASSERT_TRUE(source.ok);
    ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
    // Only the output name is passed. The image comes from what the ConvertGifToUno call just
    // before it left behind, so the two calls must stay paired in this order.
    ASSERT_EQ(ConvertUnoToGif("out.gif"), 0);
    WrittenGif out = readWrittenGif("out.gif");
    ASSERT_EQ(out.fault, "");
    EXPECT_EQ(out.width, c.gif.width);
    EXPECT_EQ(out.height, c.gif.height);
    EXPECT_EQ(out.pixels, source.pixels);
    ASSERT_EQ(out.table.size(), 256u);
    // Entries beyond the source palette must be black. A local table of 5 bits fills entries 0 to
    // 31, and 32 to 255 are expected as 0,0,0.
    for (std::size_t i = 0; i < 256; ++i)
      EXPECT_EQ(out.table[i], (i < source.palette.size() ? source.palette[i] : Rgb{0, 0, 0})) << i;
    FirstImage again = ReadFirstImage("out.gif");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.pixels, source.pixels);
  }
}

TEST_F(Conversion, VersionAndCommentOfEachRestore) {
  // Runs as one sequence: the writer's choice lives for the whole run.
  ASSERT_TRUE(WriteGif("in89.gif", {.commentsBefore = {std::string(600, 'c')}}));
  ASSERT_TRUE(WriteGif("in87.gif", {.version = 87}));

  // A sub-block holds at most 255 bytes, so the 600 characters need at least three and the comment
  // must be joined again across them.
  ASSERT_EQ(ConvertGifToUno("in89.gif"), 0);
  ASSERT_EQ(ConvertUnoToGif("a.gif"), 0);
  WrittenGif a = readWrittenGif("a.gif");
  ASSERT_EQ(a.fault, "");
  EXPECT_EQ(a.signature, "GIF89a");
  EXPECT_EQ(a.comment, std::string(600, 'c'));

  ASSERT_EQ(ConvertGifToUno("in87.gif"), 0);
  ASSERT_EQ(iVersion, 87);
  // szComments still holds the 600 characters here, because packing a version 87 file does not
  // touch it. The missing comment in b.gif therefore comes from the version alone.
  ASSERT_EQ(ConvertUnoToGif("b.gif"), 0);
  WrittenGif b = readWrittenGif("b.gif");
  ASSERT_EQ(b.fault, "");
  EXPECT_EQ(b.signature, "GIF87a");
  EXPECT_FALSE(b.comment.has_value());

  // Version 89 with an empty comment: no comment extension at all.
  iVersion = 89;
  // The globals are set by hand and the restore runs again without a new packing, so it reuses the
  // image from in87.gif; only version and comment differ from b.gif.
  szComments.clear();
  ASSERT_EQ(ConvertUnoToGif("c.gif"), 0);
  WrittenGif c = readWrittenGif("c.gif");
  ASSERT_EQ(c.fault, "");
  EXPECT_EQ(c.signature, "GIF89a");
  EXPECT_FALSE(c.comment.has_value());
}

TEST_F(Conversion, WrittenSubBlocksStayWithin254Bytes) {
  ASSERT_TRUE(WriteGif("in.gif", {.width = 300, .height = 200}));
  ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
  ASSERT_EQ(ConvertUnoToGif("out.gif"), 0);
  WrittenGif out = readWrittenGif("out.gif");
  ASSERT_EQ(out.fault, "");
  // Without at least three blocks the loop below would compare too little to mean anything.
  ASSERT_GT(out.dataBlockSizes.size(), 2u);
  // The last block is left out because it holds the remainder and may be shorter.
  for (std::size_t i = 0; i + 1 < out.dataBlockSizes.size(); ++i)
    EXPECT_EQ(out.dataBlockSizes[i], 254);
}

}  // namespace
