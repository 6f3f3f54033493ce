// A plain decoder of method 3 written from the block format's description,
// to hold the codec's fast one to the document.
#ifndef BREVIA_TESTS_CODEC_PIXEL_REFERENCE_H
#define BREVIA_TESTS_CODEC_PIXEL_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The bytes the method-3 block[0..L) decodes to with the given capacity, or
// nothing when the document calls it damaged.
std::optional<std::vector<uint8_t>> reference_decode(const uint8_t* block, size_t L,
                                                     size_t capacity);

#endif
