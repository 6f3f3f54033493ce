// Making small GIF fixtures and reading a GIF's first image with giflib, to
// check what brevia restores against what it packed.
#ifndef BREVIA_TESTS_GIF_HELPERS_H
#define BREVIA_TESTS_GIF_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

struct GifRecipe {
  int version = 89;  // 87 or 89
  int width = 64;
  int height = 48;
  int colours = 16;     // a power of two, 2..256
  std::string comment;  // written before the image when not empty
  // 0: smooth bands (shrinks well); 1: noise; 2: random palette, tiny image.
  int pattern = 0;
};

// Writes the GIF; false when giflib failed.
bool MakeGif(const std::string& path, const GifRecipe& recipe);

// What brevia keeps of a GIF: the first image's pixels and colour table, and
// for version 89 the comment that the conversion captures.
struct FirstImage {
  bool ok = false;
  int version = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // r, g, b for each entry
  std::vector<uint8_t> pixels;   // row by row, top first, deinterlaced
  std::string comment;           // the one the conversion picks, whole
  int images = 0;
  bool interlaced = false;
  int left = 0, top = 0;
};

FirstImage ReadFirstImage(const std::string& path);

// Empty when restored carries exactly what brevia keeps of original, else
// what differs.
std::string CompareRestored(const FirstImage& original, const FirstImage& restored);

#endif
