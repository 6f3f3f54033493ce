// The first image of a GIF as an uncompressed 8-bit BMP (54-byte header,
// 256-entry palette, rows bottom-up, each padded to four bytes): the kind of
// payload plica packs, made by giflib alone.
#ifndef BREVIA_TESTS_SUPPORT_BMP_H
#define BREVIA_TESTS_SUPPORT_BMP_H

#include <cstdint>
#include <string>

// The 54-byte header of such a BMP of width x height (the palette and the
// rows, stride (width + 3) AND ~3 bytes each, are the caller's to append).
std::string BmpHeader(uint32_t width, uint32_t height);

// The BMP's bytes; empty when giflib cannot read the file.
std::string BmpFromGif(const std::string& gif_path);

#endif
