// Test and benchmark data: the first image of a GIF as an uncompressed 8-bit
// BMP, the kind of payload plica packs.
#ifndef BREVIA_TESTS_PLICA_BMP_HELPERS_H
#define BREVIA_TESTS_PLICA_BMP_HELPERS_H

#include <string>

// The BMP's bytes; empty when giflib cannot read the file.
std::string bmp_from_gif(const std::string& gif_path);

#endif
