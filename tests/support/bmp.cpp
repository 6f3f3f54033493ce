/*
 * Builds an uncompressed 8-bit BMP in a string from the first image that giflib decodes out of a
 * GIF. BmpFromGif takes the header from BmpHeader, then appends 256 palette entries and the rows;
 * both work out the stride in the same way, and must, or the sizes in the header would not match
 * the bytes that follow.
 */
#include "bmp.h"

#include <gif_lib.h>

#include <cstdint>

namespace {

// Low byte first, as BMP wants, whatever the byte order of the host.
void put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::string BmpHeader(uint32_t width, uint32_t height) {
  // Rounds up to a multiple of four: width 5 gives 8, width 8 stays 8.
  const uint32_t stride = (width + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::string bmp;
  bmp.reserve(offset + stride * height);
  bmp += "BM";
  put32(bmp, offset + stride * height);
  put32(bmp, 0);
  put32(bmp, offset);
  put32(bmp, 40);
  put32(bmp, width);
  put32(bmp, height);
  put16(bmp, 1);
  put16(bmp, 8);
  put32(bmp, 0);
  put32(bmp, stride * height);
  put32(bmp, 2835);
  put32(bmp, 2835);
  put32(bmp, 256);
  put32(bmp, 0);
  return bmp;
}

std::string BmpFromGif(const std::string& gif_path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(gif_path.c_str(), &error);
  if (gif == nullptr) return {};
  std::string bmp;
  // DGifSlurp puts an interlaced image's rows in picture order itself.
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const uint32_t width = static_cast<uint32_t>(image.ImageDesc.Width);
    const uint32_t height = static_cast<uint32_t>(image.ImageDesc.Height);
    const uint32_t stride = (width + 3) & ~3u;
    bmp = BmpHeader(width, height);
    for (int i = 0; i < 256; ++i) {
      GifColorType colour{0, 0, 0};
      // The header promises 256 entries, so those past the end of a smaller map stay black.
      if (map != nullptr && i < map->ColorCount) colour = map->Colors[i];
      bmp.push_back(static_cast<char>(colour.Blue));
      bmp.push_back(static_cast<char>(colour.Green));
      bmp.push_back(static_cast<char>(colour.Red));
      bmp.push_back(0);
    }
    // The test comes before the decrement, so row runs from height - 1 down to 0.
    for (uint32_t row = height; row-- > 0;) {
      bmp.append(reinterpret_cast<const char*>(image.RasterBits) + row * width, width);
      bmp.append(stride - width, '\0');
    }
  }
  DGifCloseFile(gif, &error);
  return bmp;
}
