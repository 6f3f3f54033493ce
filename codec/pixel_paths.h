// The two builds of method 3's coder inside the codec: one for any
// processor and one using AVX2, which CX_COMPRESS_PIXELS and
// CX_DECOMPRESS_ANY pick between by asking the processor. They must write
// and read the very same bytes; these entry points let the tests hold each
// path to that on any machine that runs it.
#ifndef BREVIA_CODEC_PIXEL_PATHS_H
#define BREVIA_CODEC_PIXEL_PATHS_H

#include <cstdint>

#include "cx.h"

namespace cx {

enum class PixelPath { baseline, avx2 };

// Whether this build has the path and this processor runs it.
bool pixel_path_runs(PixelPath path);

// CX_COMPRESS_PIXELS and, for a method-3 block, CX_DECOMPRESS_ANY on the
// path given; CX_UNSUPPORTED when it does not run here.
uint16_t compress_pixels_on(PixelPath path, uint16_t profile, uint8_t* dest, uint16_t capacity,
                            const uint8_t* source, uint16_t length, const cx_segment* segments,
                            uint16_t segment_count, uint8_t* work, uint32_t workSize);
uint16_t decompress_pixels_on(PixelPath path, uint8_t* dest, uint16_t capacity,
                              const uint8_t* source, uint16_t sourceLength, uint8_t* work,
                              uint32_t workSize);

}  // namespace cx

#endif
