// Fixtures for the kit and conversion tests: GIFs made with giflib's encoder,
// GIFs read back with giflib's decoder, a strict reading of the GIFs our
// writer makes, and a scratch directory to work in.
#ifndef BREVIA_TESTS_KIT_HELPERS_H
#define BREVIA_TESTS_KIT_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// What a test GIF holds. Pixels are row-major in true row order.
struct GifRecipe {
  int version = 89;
  int width = 4;
  int height = 3;
  int globalBits = 8;  // 0: no global colour table
  int localBits = 0;   // 0: no local colour table
  int left = 0;
  int top = 0;
  bool interlace = false;
  std::vector<std::string> commentsBefore;  // in order, before the first image
  std::vector<std::string> commentsAfter;   // after the first image's data
  bool secondImage = false;                 // a 1x1 second frame after those
  std::vector<std::string> commentsAtEnd;   // after the second frame
  std::vector<uint8_t> pixels;              // empty: a pattern within the table
};

// The palette entry i of a test table: distinct for every i.
Rgb fixtureColour(int i);
// Pixels within a table of 2^bits entries, varied enough to exercise LZW.
std::vector<uint8_t> patternPixels(int width, int height, int bits);
// Writes the GIF with giflib's encoder.
void writeGifFixture(const std::string& path, const GifRecipe& recipe);

// A GIF's first image as giflib decodes it, with the comment that the
// capture rule picks from giflib's view of the extensions.
struct Decoded {
  bool ok = false;
  std::string signature;
  int width = 0, height = 0;
  std::vector<Rgb> palette;     // the table the first image uses
  std::vector<uint8_t> pixels;  // true row order
  std::optional<std::string> comment;
};
Decoded decodeWithGiflib(const std::string& path);

// A GIF written by our writer, read strictly byte by byte: fault is empty
// when the layout is exactly what the writer promises (signature, 0xF7
// flags, 256-entry table, image at 0,0 not interlaced, code size 8, data
// sub-blocks of at most 254 bytes, comment sub-blocks, trailer, nothing more)
// and the LZW data decodes strictly (no code beyond the table, an end code
// right after the last pixel at the right width, nothing after it).
struct WrittenGif {
  std::string fault;
  std::string signature;
  int width = 0, height = 0;
  std::vector<Rgb> table;  // all 256 entries
  std::vector<uint8_t> pixels;
  std::optional<std::string> comment;
  std::vector<int> dataBlockSizes;
};
WrittenGif readWrittenGif(const std::string& path);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs each test in a fresh directory of its own, since the conversion uses
// fixed working file names in the current directory.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path home_;
  std::filesystem::path dir_;
};

// The corpus folder, or an empty path when it is absent.
std::filesystem::path corpusDir();
std::vector<std::filesystem::path> gifsIn(const std::filesystem::path& dir);

#endif
