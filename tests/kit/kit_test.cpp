// The kit's own operations: the facts gifinfo reports, and the GIF writer's
// LZW encoder read back by a strict decoder and by giflib.
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kit_helpers.h"

namespace {

class Kit : public InScratchDir {};

struct FactsCase {
  const char* name;
  GifRecipe gif;
  GifHead expected;
};

TEST_F(Kit, GifInfoReportsTheFirstImage) {
  const FactsCase cases[] = {
      // width, length, colour resolution, bits, background, interlaced, code size, version, image
      // bits; left, top, screen width and length, transparent
      {"2 colours, version 87",
       {.version = 87, .width = 300, .height = 2, .globalBits = 1},
       {300, 2, 8, 1, 0, 0, 2, 87, 8, 0, 0, 300, 2, false}},
      {"local table, interlaced",
       {.width = 5, .height = 40, .globalBits = 8, .localBits = 4, .interlace = true},
       {5, 40, 8, 4, 0, 1, 4, 89, 8, 0, 0, 5, 40, false}},
      {"wider than 32767",
       {.width = 40000, .height = 1, .globalBits = 3, .left = 9},
       {40000, 1, 8, 3, 0, 0, 3, 89, 8, 9, 0, 40009, 1, false}},
      {"placed on a screen, transparent",
       {.width = 7, .height = 5, .top = 300, .screenWidth = 20, .transparent = 3},
       {7, 5, 8, 8, 0, 0, 8, 89, 8, 0, 300, 20, 305, true}},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteGif("in.gif", c.gif));
    GifHead h{};
    ASSERT_EQ(gifinfo("in.gif", h), kKitOk);
    EXPECT_EQ(h.width, c.expected.width);
    EXPECT_EQ(h.length, c.expected.length);
    EXPECT_EQ(h.colorRes, c.expected.colorRes);
    EXPECT_EQ(h.bitsPerPixel, c.expected.bitsPerPixel);
    EXPECT_EQ(h.background, c.expected.background);
    EXPECT_EQ(h.interlaced, c.expected.interlaced);
    EXPECT_EQ(h.codeSize, c.expected.codeSize);
    EXPECT_EQ(h.version, c.expected.version);
    EXPECT_EQ(h.imageBits, c.expected.imageBits);
    EXPECT_EQ(h.left, c.expected.left);
    EXPECT_EQ(h.top, c.expected.top);
    EXPECT_EQ(h.screenWidth, c.expected.screenWidth);
    EXPECT_EQ(h.screenLength, c.expected.screenLength);
    EXPECT_EQ(h.transparent, c.expected.transparent);
  }
}

// Writes the pixels through savegif and reads them back with the strict
// decoder and, when asked, with giflib.
void expectRoundTrip(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                     bool alsoGiflib = true) {
  Image image;
  ASSERT_EQ(fmallocimage(image, width, height, 8), kKitOk);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(image.ibuff + y * image.buffwidth, &pixels[static_cast<std::size_t>(y) * width],
                width);
  ASSERT_EQ(savegif("lzw.gif", image), kKitOk);
  freeimage(image);
  WrittenGif strict = readWrittenGif("lzw.gif");
  ASSERT_EQ(strict.fault, "");
  ASSERT_TRUE(strict.pixels == pixels) << "strict decoder disagrees";
  if (!alsoGiflib) return;
  FirstImage giflib = ReadFirstImage("lzw.gif");
  ASSERT_TRUE(giflib.ok);
  ASSERT_TRUE(giflib.pixels == pixels) << "giflib disagrees";
}

std::vector<uint8_t> noise(std::size_t n, int colours, uint32_t seed) {
  std::vector<uint8_t> p(n);
  for (auto& v : p) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>((seed >> 24) % colours);
  }
  return p;
}

TEST_F(Kit, LzwEndsCleanlyAtEveryLength) {
  // Random bytes make about one code per pixel at first, so these lengths end
  // the data on every side of the switches to 10, 11 and 12 bits.
  setgifcomment(87, "");
  const std::vector<uint8_t> all = noise(2200, 256, 7);
  for (uint32_t n = 1; n <= all.size(); ++n) {
    SCOPED_TRACE(std::to_string(n) + " pixels");
    expectRoundTrip(n, 1, std::vector<uint8_t>(all.begin(), all.begin() + n), false);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Kit, LzwClearsTheTableJustBeforeCode4095) {
  // Noise over 256 colours makes about one code a pixel: around 3945 pixels
  // the data ends just before, at and after the first clear of the table.
  setgifcomment(87, "");
  const std::vector<uint8_t> all = noise(6000, 256, 11);
  std::vector<int> lastTables;
  for (uint32_t n = 3930; n <= 3960; ++n) {
    SCOPED_TRACE(std::to_string(n) + " pixels");
    expectRoundTrip(n, 1, std::vector<uint8_t>(all.begin(), all.begin() + n));
    if (HasFatalFailure()) return;
    const WrittenGif strict = readWrittenGif("lzw.gif");
    // Codes 258 to 4094 are assigned by the first 3837 codes; the 3838th
    // would assign 4095, and a clear follows it instead.
    if (strict.codesPerTable.size() > 1) {
      EXPECT_EQ(strict.codesPerTable[0], 3838);
    }
    lastTables.push_back(strict.codesPerTable.back());
  }
  // The lengths ended the data one code before the clear, on the code that
  // brings it, and right after it.
  EXPECT_NE(std::find(lastTables.begin(), lastTables.end(), 3837), lastTables.end());
  EXPECT_NE(std::find(lastTables.begin(), lastTables.end(), 3838), lastTables.end());
  EXPECT_NE(std::find(lastTables.begin(), lastTables.end(), 1), lastTables.end());
  // After the clear the codes widen again. These images end on the code
  // after which the decoder widens to 10 bits, where a 9-bit end code would
  // end on a byte's edge: the decoder would miss the end code's last bit.
  for (const auto& [n, seed] : {std::pair{4200u, 11u}, std::pair{4189u, 7u}}) {
    SCOPED_TRACE(std::to_string(n) + " pixels of noise " + std::to_string(seed));
    expectRoundTrip(n, 1, noise(n, 256, seed));
  }
  // A long image is cleared again and again, always at the same point.
  expectRoundTrip(6000, 1, all);
  const WrittenGif strict = readWrittenGif("lzw.gif");
  ASSERT_GE(strict.codesPerTable.size(), 2u);
  for (std::size_t i = 0; i + 1 < strict.codesPerTable.size(); ++i)
    EXPECT_EQ(strict.codesPerTable[i], 3838) << "table " << i;
}

struct LzwCase {
  const char* name;
  uint32_t width, height;
  std::vector<uint8_t> pixels;
};

TEST_F(Kit, LzwRoundTripsImagesOfEveryKind) {
  setgifcomment(87, "");
  std::vector<uint8_t> gradient(640 * 480);
  for (std::size_t i = 0; i < gradient.size(); ++i)
    gradient[i] = static_cast<uint8_t>(i % 640 / 3 + i / 640 / 7);
  const LzwCase cases[] = {
      {"one colour: ever longer strings", 1500, 1000, std::vector<uint8_t>(1500 * 1000, 9)},
      {"noise over 256 colours: many clears", 512, 512, noise(512 * 512, 256, 1)},
      {"noise over 2 colours", 999, 77, noise(999 * 77, 2, 2)},
      {"gradient", 640, 480, gradient},
      {"odd width, padded rows", 301, 7, noise(301 * 7, 16, 3)},
      {"one column", 1, 5000, noise(5000, 256, 4)},
  };
  for (const LzwCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectRoundTrip(c.width, c.height, c.pixels);
  }
}

TEST_F(Kit, ImageStoreRefusesWhatItCannotHold) {
  Image image;
  EXPECT_EQ(fmallocimage(image, 0, 5, 8), kKitUnsupported);
  EXPECT_EQ(fmallocimage(image, 5, 0, 8), kKitUnsupported);
  EXPECT_EQ(fmallocimage(image, 5, 5, 4), kKitUnsupported);
  ASSERT_EQ(fmallocimage(image, 5, 3, 8), kKitOk);
  EXPECT_EQ(image.buffwidth, 8u);
  EXPECT_EQ(image.colors, 256);
  EXPECT_EQ(image.palette[77].red, 77);
  freeimage(image);
  EXPECT_EQ(image.ibuff, nullptr);
  freeimage(image);
}

// A limit of 0 is the default again, as the header promises, not a limit
// that refuses every image.
TEST_F(Kit, PixelLimitZeroRestoresTheDefault) {
  setpixellimit(1000);
  EXPECT_EQ(pixellimit(), 1000u);
  setpixellimit(0);
  EXPECT_EQ(pixellimit(), kDefaultPixelLimit);
  Image image;
  EXPECT_EQ(fmallocimage(image, 2000, 1000, 8), kKitOk);
  freeimage(image);
}

}  // namespace
