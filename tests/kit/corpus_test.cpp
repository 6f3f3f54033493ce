// Every GIF of the shared corpus through both conversions, checked against
// giflib's own reading of the source (skipped when the corpus is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brevia/convert.h"
#include "brevia/state.h"
#include "kit_helpers.h"

namespace fs = std::filesystem;

namespace {

class Corpus : public InScratchDir {};

// What the restored GIF must carry, given giflib's view of the source.
void expectSameImage(const FirstImage& source, const WrittenGif& out) {
  EXPECT_EQ(out.width, source.width);
  EXPECT_EQ(out.height, source.height);
  EXPECT_TRUE(out.pixels == source.pixels) << "pixels differ";
  if (source.palette.empty()) {
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(out.table[i], (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)})) << i;
  } else {
    for (std::size_t i = 0; i < source.palette.size(); ++i)
      ASSERT_EQ(out.table[i], source.palette[i]) << i;
  }
  if (source.signature == "GIF89a") {
    std::string want = source.comment.value_or("");
    want = want.substr(0, 9999);
    want = want.substr(0, want.find('\0'));
    EXPECT_EQ(out.signature, "GIF89a");
    EXPECT_EQ(out.comment.value_or(""), want);
    EXPECT_EQ(out.comment.has_value(), !want.empty());
  } else {
    EXPECT_EQ(out.signature, "GIF87a");
    EXPECT_FALSE(out.comment.has_value());
  }
}

TEST_F(Corpus, EveryGifComesBackWithItsPixelsPaletteAndComment) {
  fs::path dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus at " << BREVIA_CORPUS_DIR;
  int converted = 0;
  for (const fs::path gif : GifsIn(dir)) {
    SCOPED_TRACE(gif.filename().string());
    fs::remove(kBmpTemp);
    FirstImage source = ReadFirstImage(gif.string());
    int packed = ConvertGifToUno(gif.c_str());
    if (!source.ok) {
      // What giflib cannot read is refused, and leaves no BMP behind.
      EXPECT_EQ(packed, -1);
      EXPECT_FALSE(fs::exists(kBmpTemp));
      continue;
    }
    if (source.images > 1) {
      // An animation is refused whole rather than cut to its first frame.
      EXPECT_EQ(packed, kConvertMultiImage);
      EXPECT_FALSE(fs::exists(kBmpTemp));
      continue;
    }
    // So is what the restored GIF would show otherwise.
    static constexpr ConvertResult kRefusal[] = {kConvertDone, kConvertTransparent, kConvertPlaced,
                                                 kConvertScreenSize};
    const ConvertResult refusal = kRefusal[static_cast<int>(LossOfFirstImage(source))];
    if (refusal != kConvertDone) {
      EXPECT_EQ(packed, refusal);
      EXPECT_FALSE(fs::exists(kBmpTemp));
      continue;
    }
    ASSERT_EQ(packed, 0);
    ASSERT_EQ(ConvertUnoToGif("out.gif"), 0);
    WrittenGif out = readWrittenGif("out.gif");
    ASSERT_EQ(out.fault, "");
    expectSameImage(source, out);
    // The restored GIF reads the same through giflib as through our strict reader.
    FirstImage again = ReadFirstImage("out.gif");
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.pixels == out.pixels);
    ++converted;
  }
  EXPECT_GT(converted, 0);
}

TEST_F(Corpus, MalformedGifsAreRefusedOrConvertedCleanly) {
  fs::path dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus at " << BREVIA_CORPUS_DIR;
  for (const fs::path gif : GifsIn(dir / "malformed")) {
    SCOPED_TRACE(gif.filename().string());
    fs::remove(kBmpTemp);
    int packed = ConvertGifToUno(gif.c_str());
    ASSERT_TRUE(packed == 0 || packed == -1 || packed == kConvertMultiImage ||
                packed == kConvertTransparent || packed == kConvertPlaced ||
                packed == kConvertScreenSize)
        << packed;
    if (packed != 0) {
      EXPECT_FALSE(fs::exists(kBmpTemp));
      continue;
    }
    ASSERT_EQ(ConvertUnoToGif("out.gif"), 0);
    WrittenGif out = readWrittenGif("out.gif");
    ASSERT_EQ(out.fault, "");
    FirstImage source = ReadFirstImage(gif.string());
    if (source.ok) {
      EXPECT_TRUE(out.pixels == source.pixels) << "pixels differ";
    }
  }
}

}  // namespace
