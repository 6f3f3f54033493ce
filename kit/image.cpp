// The image store: one block of rows in memory, zeroed so that row padding
// is already what a BMP needs.
#include <cstdlib>

#include "kit.h"

namespace {
uint64_t gPixelLimit = kDefaultPixelLimit;
}

void setpixellimit(uint64_t most) { gPixelLimit = most == 0 ? kDefaultPixelLimit : most; }

uint64_t pixellimit() { return gPixelLimit; }

int fmallocimage(Image& image, uint32_t width, uint32_t length, int bpp) {
  freeimage(image);
  if (width == 0 || length == 0 || (bpp != 1 && bpp != 8 && bpp != 24)) return kKitUnsupported;
  if (static_cast<uint64_t>(width) * length > gPixelLimit) return kKitTooLarge;
  std::size_t rowBits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  std::size_t stride = (rowBits + 31) / 32 * 4;
  // calloc checks stride * length for overflow itself.
  auto* rows = static_cast<uint8_t*>(std::calloc(length, stride));
  if (rows == nullptr) return kKitNoMemory;
  image.ibuff = rows;
  image.width = width;
  image.length = length;
  image.bpp = bpp;
  image.buffwidth = stride;
  image.colors = bpp == 24 ? 0 : 1 << bpp;
  for (int i = 0; i < 256; ++i) {
    // Grey ramp spread over the depth's entries.
    int level = bpp == 1 ? i * 255 : i;
    auto v = static_cast<uint8_t>(level > 255 ? 255 : level);
    image.palette[i] = {v, v, v};
  }
  return kKitOk;
}

void freeimage(Image& image) {
  std::free(image.ibuff);
  image.ibuff = nullptr;
  image.width = image.length = 0;
  image.bpp = 0;
  image.buffwidth = 0;
  image.colors = 0;
}
