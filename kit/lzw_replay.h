// One image's LZW data taken apart into its pixel indices and a recipe, the
// few facts from which a greedy LZW encoder gives the very same bytes back:
// the minimum code size, where the encoder sent clear codes, whether it ended
// with the end code, the sub-block lengths, and whatever the decoder passed
// over (the high bits of the last code's byte, bytes after the codes, pixels
// beyond the image). docs/format.md, "The whole-GIF payload", lays the recipe
// out byte by byte.
//
// The data is the stretch from the minimum code size byte through the
// zero-length block that ends the sub-blocks (gif_records.h).
#ifndef BREVIA_KIT_LZW_REPLAY_H
#define BREVIA_KIT_LZW_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzwShape {
  uint32_t width;
  uint32_t height;
  bool interlaced;  // the data holds the rows in the four passes' order
};

// Decodes the data into rows (width * height bytes, top row first, an
// interlaced image's rows in true order; what the codes do not reach stays
// 0) and a recipe, then encodes them again and compares: true only when that
// gives the data back byte for byte. False also when the data cannot be
// described so (a code size outside 1 to 11, a pixel index above 255, more
// than `mostExtra` pixels beyond the image or missing from it, a code no
// decoder can read before the image is whole); the data is then to be kept
// as it stands.
bool lzwsplit(const uint8_t* data, std::size_t size, const LzwShape& shape, std::size_t mostExtra,
              std::vector<uint8_t>& rows, std::vector<uint8_t>& recipe);

// Gives the data back from rows (width * height bytes) and a recipe, which
// says itself whether the rows were deinterlaced. False for a recipe that is
// not whole or does not fit the rows; the recipe is treated as hostile.
bool lzwjoin(const uint8_t* rows, uint32_t width, uint32_t height, const uint8_t* recipe,
             std::size_t recipeSize, std::vector<uint8_t>& data);

#endif
