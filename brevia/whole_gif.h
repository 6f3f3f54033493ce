// The whole-GIF payload, brevia's second payload form: every byte of a GIF
// file, with each image's LZW data replaced by its pixel rows and the recipe
// that gives the data back (kit/lzw_replay.h), so that the restore writes
// the very file that was packed. docs/format.md, "The whole-GIF payload",
// specifies it:
//
//   version byte kWholeGifVersion
//   u32 N, the images; N entries of u32 offset, width, height of their rows
//   u32 S and S bytes: for each image the file's bytes before its LZW data
//     and its recipe (or, for an image kept as it stood, its data), then the
//     bytes after the last image's data
//   the rows of each image in turn, width bytes each, top row first
//
// Like the plain form's conversions, these are the only places that talk to
// the kit for this form.
#ifndef BREVIA_WHOLE_GIF_H
#define BREVIA_WHOLE_GIF_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "convert.h"
#include "plica/protocol.h"

// The version byte of the whole-GIF payload: none the plain payload carries
// (0 to 99) and, once written, never another form's.
inline constexpr uint8_t kWholeGifVersion = plica::kWholeGifVersion;

// What packing found, for the bench and the tests.
struct WholeGifTally {
  int images = 0;
  int reproduced = 0;  // images whose LZW data came back from rows and recipe
};

// Packing: the whole GIF file gifName into the payload payloadName (a
// working file), within `most` bytes. Images whose rows would take the
// pixel limit past what the file's earlier images left, and images whose
// data did not come back, are kept as they stood.
// kConvertFailed: not a GIF (no "GIF" signature and screen descriptor) or
// unreadable; kConvertTooLarge: the payload would exceed `most`;
// kConvertNoRoom; kConvertWriteFailed.
ConvertResult ConvertGifToWhole(const char* gifName, const char* payloadName, uint64_t most,
                                WholeGifTally* tally = nullptr);
// The same from a GIF already open, read from its start.
ConvertResult ConvertGifToWhole(std::FILE* gif, const char* payloadName, uint64_t most,
                                WholeGifTally* tally = nullptr);

// The same in memory, for the fuzzer: the payload of a GIF file's bytes,
// and the GIF's bytes of a payload.
ConvertResult WholeGifPayload(const std::vector<uint8_t>& file, uint64_t most,
                              std::vector<uint8_t>& payload, WholeGifTally* tally = nullptr);
ConvertResult GifOfWholeGifPayload(const uint8_t* payload, std::size_t size,
                                   std::vector<uint8_t>& gif);

// Whether the payload's first byte is kWholeGifVersion; false also for a
// payload that cannot be read (its restore then names why as before).
bool IsWholeGifPayload(const char* payloadName);

// Restoring: the payload payloadName, whose first byte is kWholeGifVersion,
// into the GIF gifName, a result that takes its name only once complete.
// kConvertFailed: the payload is not whole or not sound; kConvertNoRoom;
// kConvertWriteFailed.
ConvertResult ConvertWholeToGif(const char* payloadName, const char* gifName);

// What a whole-GIF payload restores to, found without writing it.
struct WholeGifFacts {
  uint64_t bytes = 0;   // of the GIF file
  uint32_t images = 0;  // in the image table
};
// kConvertFailed for a payload that is not whole or not sound; kConvertNoRoom.
ConvertResult CheckWholeGif(const char* payloadName, WholeGifFacts& facts);

#endif
