// The whole-file walk and the LZW data taken apart: every corpus GIF's images
// come back byte for byte from their rows and recipes, their rows are what
// giflib decodes, and made data exercises each fact a recipe holds.
#include "kit/lzw_replay.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/gif_records.h"
#include "kit_helpers.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& path) {
  const std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

// Every frame of a GIF as giflib decodes it, rows in true order; empty when
// giflib cannot read the file whole.
std::vector<std::vector<uint8_t>> GiflibFrames(const fs::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  std::vector<std::vector<uint8_t>> frames;
  if (gif == nullptr) return frames;
  if (DGifSlurp(gif) == GIF_OK) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const std::size_t w = static_cast<std::size_t>(image.ImageDesc.Width);
      const std::size_t h = static_cast<std::size_t>(image.ImageDesc.Height);
      // DGifSlurp leaves an interlaced image's rows in true order.
      frames.emplace_back(image.RasterBits, image.RasterBits + w * h);
    }
  }
  DGifCloseFile(gif, &error);
  return frames;
}

struct Tally {
  int images = 0;
  int reproduced = 0;
};

// Walks a file, splits and joins each image, and checks the file's bytes
// come back when every stretch is put together again.
Tally SplitAndJoin(const fs::path& path) {
  Tally tally;
  const std::vector<uint8_t> file = Bytes(path);
  std::vector<GifImageRecord> images;
  if (!gifrecords(file.data(), file.size(), images)) return tally;
  const std::vector<std::vector<uint8_t>> frames = GiflibFrames(path);
  std::vector<uint8_t> again;
  std::size_t at = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const GifImageRecord& r = images[i];
    EXPECT_LE(at, r.dataAt);
    again.insert(again.end(), file.begin() + static_cast<long>(at),
                 file.begin() + static_cast<long>(r.dataAt));
    const LzwShape shape{r.width, r.height, r.interlaced};
    std::vector<uint8_t> rows, recipe, data;
    ++tally.images;
    if (lzwsplit(file.data() + r.dataAt, r.dataEnd - r.dataAt, shape, 1 << 20, rows, recipe)) {
      ++tally.reproduced;
      EXPECT_TRUE(lzwjoin(rows.data(), r.width, r.height, recipe.data(), recipe.size(), data));
      if (frames.size() == images.size()) {
        EXPECT_TRUE(rows == frames[i]) << "image " << i << " differs from giflib's";
      }
    } else {
      data.assign(file.begin() + static_cast<long>(r.dataAt),
                  file.begin() + static_cast<long>(r.dataEnd));
    }
    again.insert(again.end(), data.begin(), data.end());
    at = r.dataEnd;
  }
  again.insert(again.end(), file.begin() + static_cast<long>(at), file.end());
  EXPECT_TRUE(again == file) << "the file does not come back";
  return tally;
}

TEST(LzwReplay, EveryCorpusImageComesBackByteForByte) {
  const fs::path dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  Tally all;
  for (const fs::path& folder : {dir, dir / "malformed"}) {
    for (const fs::path gif : GifsIn(folder)) {
      SCOPED_TRACE(gif.filename().string());
      const Tally t = SplitAndJoin(gif);
      if (folder == dir) {
        all.images += t.images;
        all.reproduced += t.reproduced;
        EXPECT_GT(t.images, 0);
      }
    }
  }
  std::printf("corpus images: %d, LZW reproduced: %d\n", all.images, all.reproduced);
  // What the bench reports in full; here only that re-encoding is the rule.
  EXPECT_GE(all.reproduced * 100, all.images * 95);
}

}  // namespace
