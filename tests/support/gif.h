// GIF fixtures written with giflib's encoder from a recipe, and giflib's own
// reading of a GIF's first image, palette and comment: the oracle that what
// the system reads and restores is checked against.
#ifndef BREVIA_TESTS_SUPPORT_GIF_H
#define BREVIA_TESTS_SUPPORT_GIF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// What fills a fixture's colour table and pixels when the recipe gives no
// pixels of its own.
enum class GifPattern {
  kRuns,   // runs and gradients with some noise, over FixtureColour entries
  kBands,  // smooth bands over a colour ramp: packs well
  kNoise,  // noise over a colour ramp: does not pack
  kSpeck,  // a pattern over random colours: the table outweighs a tiny image
};

// What a test GIF holds. Pixels are row-major in true row order. A recipe
// names only what it changes, by designated initialisers in this order:
// GifRecipe{.width = 10, .height = 3, .globalBits = 4}.
struct GifRecipe {
  int version = 89;  // 87 or 89
  int width = 4;
  int height = 3;
  int globalBits = 8;  // a table of 2^globalBits entries; 0: no global table
  int localBits = 0;   // 0: no local table
  int left = 0;
  int top = 0;
  bool interlace = false;
  // The logical screen; 0: the image's extent (left + width, top + height).
  int screenWidth = 0;
  int screenHeight = 0;
  int transparent = -1;  // the index a graphic control before the image makes transparent; -1: none
  std::vector<std::string> commentsBefore;  // in order, before the first image
  std::vector<std::string> commentsAfter;   // after the first image's data
  bool secondImage = false;                 // a 1x1 second frame after those
  std::vector<std::string> commentsAtEnd;   // after the second frame
  GifPattern pattern = GifPattern::kRuns;
  std::vector<uint8_t> pixels;  // empty: the pattern's
};

// The palette entry i of a kRuns table: distinct for every i.
Rgb FixtureColour(int i);
// The first image's pixels as the recipe makes them.
std::vector<uint8_t> GifPixels(const GifRecipe& recipe);
// Writes the GIF with giflib's encoder; false (and no file) when that failed.
[[nodiscard]] bool WriteGif(const std::string& path, const GifRecipe& recipe);

// A GIF's first image as giflib decodes it, read record by record.
struct FirstImage {
  bool ok = false;  // the first image was read whole
  std::string signature;
  int version = 0;  // from the signature: 87, 89, ...
  int width = 0, height = 0;
  int left = 0, top = 0;
  bool interlaced = false;
  int screenWidth = 0, screenHeight = 0;
  bool transparent = false;     // by the last graphic control before the first image
  int images = 0;               // images read in the whole file
  std::vector<Rgb> palette;     // the table the first image uses; empty: none
  std::vector<uint8_t> pixels;  // row by row, top first, deinterlaced
  // The comment the capture rule picks: the last before the first image, else
  // the last between it and the next image (or the end of the file).
  std::optional<std::string> comment;
};
FirstImage ReadFirstImage(const std::string& path);

// What a viewer shows of a single image that a GIF holding only its pixels,
// colours and comment would not: a transparent colour, a place off 0,0, a
// screen of another size; in that order of precedence. kNone when none.
enum class ViewerLoss { kNone, kTransparent, kPlaced, kScreenSize };
ViewerLoss LossOfFirstImage(const FirstImage& image);

#endif
