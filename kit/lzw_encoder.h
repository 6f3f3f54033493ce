// The GIF LZW encoder.
#ifndef BREVIA_KIT_LZW_ENCODER_H
#define BREVIA_KIT_LZW_ENCODER_H

#include <cstddef>
#include <cstdint>

#include "file_out.h"

// Codes the rows (width pixels each, stride bytes apart) with LZW minimum
// code size 8 and writes them as data sub-blocks of at most maxBlock bytes
// (1 to 255), ended by the zero-length block. False when a write failed.
bool writeLzwData(FileOut& out, const uint8_t* rows, std::size_t stride, uint32_t width,
                  uint32_t height, std::size_t maxBlock);

#endif
