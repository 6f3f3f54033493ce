// Fixtures for the kit and conversion tests: a strict reading of the GIFs our
// writer makes, a scratch directory to work in, and the corpus.
#ifndef BREVIA_TESTS_KIT_HELPERS_H
#define BREVIA_TESTS_KIT_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gif.h"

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
  // The LZW codes between one clear code and the next (or the end code),
  // clear and end codes not counted; the first entry follows the first clear.
  std::vector<int> codesPerTable;
};
WrittenGif readWrittenGif(const std::string& path);

// Runs each test in a fresh directory of its own, since the conversion uses
// fixed working file names in the current directory.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path home_;
  std::unique_ptr<TempDir> dir_;
};

// The corpus folder, or an empty path when it is absent.
std::filesystem::path corpusDir();

#endif
