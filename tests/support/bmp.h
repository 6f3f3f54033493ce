// The first image of a GIF as an uncompressed 8-bit BMP (54-byte header,
// 256-entry palette, rows bottom-up, each padded to four bytes): the kind of
// payload plica packs, made by giflib alone.
#ifndef BREVIA_TESTS_SUPPORT_BMP_H
#define BREVIA_TESTS_SUPPORT_BMP_H

#include <string>

// The BMP's bytes; empty when giflib cannot read the file.
std::string BmpFromGif(const std::string& gif_path);

#endif
