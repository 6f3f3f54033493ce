// The two outer layers of a packed file that brevia itself writes and reads:
// the payload handed to plica (the version byte from iVersion, for version 89
// the comment from szComments, then the BMP working file) and the scrambling
// over plica's packed stream. docs/format.md describes both ("Layer 3: the
// payload", "Layer 1: the scrambling").
//
// Every stage streams from one file to another, checks each read, write and
// close, and removes its output when it could not finish it.
#ifndef BREVIA_PAYLOAD_H
#define BREVIA_PAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plica/protocol.h"

// Fixed, not 0, and the same for writing and reading: a packed file can only be
// restored with the addend that wrote it.
inline constexpr unsigned char kScrambleAddend = 0x9E;

// The most comment bytes the reader takes (plica/protocol.h, since plica's
// geometry reads the payload too).
inline constexpr std::size_t kCommentReadBound = plica::kCommentReadBound;

// The version bytes of the payload above: the number written after "GIF" in
// the signature, whose two digits make 0 to 99 (87 and 89 for the two
// versions of the format, 90 for a GIF90a). A byte above that is no payload
// of this form.
inline constexpr int kPlainVersionMost = 99;

// What went wrong in a stage: which file, reading or writing, and errno.
struct StageStatus {
  bool ok = true;
  bool writing = false;
  std::string file;
  int error = 0;
  bool tooLarge = false;  // the packed stream would restore to more than allowed
};

// The payload from iVersion, szComments and the BMP bmpName, into payloadName.
StageStatus BuildPayload(const char* bmpName, const char* payloadName);

// Reads payloadName: its first byte into iVersion (-1 for an empty payload),
// for version 89 the comment into szComments (up to a zero byte, the end of
// the payload, or kCommentReadBound bytes, whichever comes first), and
// everything after that into bmpName.
StageStatus SplitPayload(const char* payloadName, const char* bmpName);

// The packed file is a result: it takes outName only once it is complete and
// on the disk, and a failure leaves a file of that name as it was.
StageStatus Scramble(const char* inName, const char* outName);
// The packed stream is followed as it passes: once it is clear that restoring
// it would give more than `most` bytes, the stage stops (tooLarge) and its
// output is removed.
StageStatus Descramble(const char* inName, const char* outName);
StageStatus Descramble(const char* inName, const char* outName, uint64_t most);
// The same from the packed file in, already open (inName names it in a
// failure), read from where it stands and left open.
StageStatus Descramble(std::FILE* in, const char* inName, const char* outName, uint64_t most);

// The most a payload can hold for an image within the pixel limit: the
// version byte, the longest comment field the reader takes, and the largest
// BMP of such an image.
uint64_t PayloadLimit();

#endif
