// What brevia and plica agree on, in one place: the command line's mode
// words, the answers in the results file and its name, the block size, and
// the bound on what a packed stream restores to. plica writes and brevia
// reads every one of them, so both take them from here and neither restates
// a number. The packed stream itself (its frames) is framing.h's.
//
//   plica <access word> <mode> <input> <output>
//
// A new mode is one entry in kPackModes (and a name for its word, for the
// caller that sends it); a new setting plica reads from its environment is
// one name below kPackModes.
#ifndef BREVIA_PLICA_PROTOCOL_H
#define BREVIA_PLICA_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/encoders.h"

namespace plica {

// The input is cut into blocks of this many bytes, one frame each.
constexpr uint16_t kBlockSize = 63000;
// A frame whose first byte is this holds its block unchanged after it
// (codec/format.h, which keeps method 0 from ever being a block method).
constexpr uint8_t kStoredMarker = CX_STORED_MARKER;

// The most comment bytes the plain payload's reader takes before its BMP
// begins, one above what the writer ever stores, so a comment brevia wrote
// always ends with its zero byte first.
constexpr size_t kCommentReadBound = 10000;

// The whole-GIF payload (docs/format.md, "The whole-GIF payload"), which
// brevia writes and plica reads the layout of: its version byte, none the
// plain payload carries (0 to 99), and its table of images, which follows
// the version byte and the image count, one entry of a rows offset, a width
// and a height for each image.
constexpr uint8_t kWholeGifVersion = 200;
constexpr size_t kWholeGifTableAt = 5;
constexpr size_t kWholeGifEntry = 12;

// Modes: the command line's second word names exactly one of the packing
// modes, or restores. Each packing mode runs one row of the codec's encoder
// table (codec/encoders.h); a stream any of them made is restored alike.
inline constexpr char kModePlain[] = "i";    // the design's packing
inline constexpr char kModeBest[] = "b";     // brevia --best
inline constexpr char kModeMax[] = "m";      // brevia --max: method 3, which older readers refuse
inline constexpr char kModeRestore[] = "x";  // the word brevia sends to restore; any other does too

// fallback is the row a mode packs with when memory allows not even one
// worker with its own row's work area: the plain packing, whose buffers are
// the least any run needs. A mode whose fallback is its own row answers
// kAnswerNoMemory then.
//
// pixels: the mode codes the payload's rows with method 3 (the pixel coder,
// plica/pixel_packing.h), weighing encoder's blocks against it. Its first
// block is always method 3, so it has no fallback: without room for one
// worker it answers kAnswerNoMemory. Method 3 keeps nearly every block of an
// image (every one of the corpus payloads, their tiles and the --max files),
// so the LZ77 block it is weighed against is only a net for what repeats
// from afar, and the fastest one that catches that, level 3's: the best
// parse, even at its fast effort, gave not one byte less there and took a
// third of the packing time.
struct PackMode {
  const char* word;
  CxEncoderId encoder;
  CxEncoderId fallback;
  bool pixels = false;
};

inline constexpr PackMode kPackModes[] = {
    {kModePlain, CX_ENCODER_LEVEL3, CX_ENCODER_LEVEL3},
    {kModeBest, CX_ENCODER_BEST_STRONG, CX_ENCODER_LEVEL3},
    {kModeMax, CX_ENCODER_LEVEL3, CX_ENCODER_LEVEL3, true},
};

// The packing mode a word names, or null when the word asks for restoring.
inline const PackMode* pack_mode(const char* word) {
  for (const PackMode& mode : kPackModes)
    if (std::strcmp(word, mode.word) == 0) return &mode;
  return nullptr;
}

// Environment: BREVIA_THREADS sets plica's worker count (a positive decimal
// number, at most 64; anything else is ignored).
inline constexpr char kThreadsVariable[] = "BREVIA_THREADS";
// Without a setting, the cores plica may run on, at most this many.
inline constexpr size_t kDefaultThreadsMost = 8;
// Whether a setting of BREVIA_THREADS counts: digits only, above 0.
inline bool is_thread_count(const char* setting) {
  bool above_zero = false;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    above_zero = above_zero || *c != '0';
  }
  return above_zero;
}
// BREVIA_WORKING_FILE, set to kWorkingFileValue by brevia: plica's output is
// one of brevia's working files, read once and deleted, so plica does not
// wait for the disk to hold it (brevia syncs the result it makes of it).
// Unset or any other value, the output is a result and is synced before it
// takes its name, as when plica is run by hand.
inline constexpr char kWorkingFileVariable[] = "BREVIA_WORKING_FILE";
inline constexpr char kWorkingFileValue[] = "1";

inline bool output_is_working_file(const char* value) {
  return value != nullptr && std::strcmp(value, kWorkingFileValue) == 0;
}

// The results file, in plica's current directory: one line with a DOS line
// end, empty while plica runs. The line is the answer's digit; for
// kAnswerFileFailed the digit is followed by a space and the errno value that
// says why ("4 28\r\n" for a full disk).
inline constexpr char kResultsFile[] = "results.dat";
inline constexpr char kAnswerLineEnd[] = "\r\n";

enum Answer : int {
  kAnswerDone = 0,        // the output is complete                     (status 0)
  kAnswerNoMemory = 1,    // no memory for the buffers, no output made   (status 1)
  kAnswerStopped = 2,     // SIGINT, SIGTERM or SIGHUP: output removed   (status 0)
  kAnswerDamaged = 3,     // no packed stream, damaged, or the output    (status 1)
  kAnswerFileFailed = 4,  // a file could not be opened, read or written (status 1)
};

// The answer's digit, as the results file holds it.
constexpr char answer_digit(Answer answer) { return static_cast<char>('0' + answer); }

// Bytes of a packed stream's head that leads_with_pixel_frame reads: the
// first frame's length and its block's first byte.
constexpr size_t kStreamHeadSize = 3;

// Whether a packed stream, of which head holds the first kStreamHeadSize
// bytes, begins with a method-3 frame, as every stream of mode m does; its
// restore then needs the pixel coder's work area.
constexpr bool leads_with_pixel_frame(const uint8_t* head) {
  return (head[0] | head[1]) != 0 && cx_is_pixel_frame(head[2]);
}

// Follows a packed stream as it passes by, frame by frame, and bounds what
// restoring it can give, before any of it is restored: a stored frame gives
// its length less the marker, a compressed one at most a block. A stream that
// packing made from n bytes gives a bound of at most n rounded up to a whole
// block. It reads only the frames' lengths and first bytes (docs/format.md,
// "What a reader checks").
class RestoredBound {
 public:
  void feed(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size;) {
      if (skip_ > 0) {
        const size_t step = size - at < skip_ ? size - at : skip_;
        skip_ -= step;
        at += step;
        continue;
      }
      const uint8_t byte = data[at++];
      if (state_ == kLengthLow) {
        length_ = byte;
        state_ = kLengthHigh;
      } else if (state_ == kLengthHigh) {
        length_ |= static_cast<uint16_t>(byte << 8);
        state_ = length_ == 0 ? kLengthLow : kFirstByte;
      } else {
        most_ += cx_is_stored_frame(byte) ? length_ - 1u : kBlockSize;
        skip_ = length_ - 1u;
        state_ = kLengthLow;
      }
    }
  }
  uint64_t most() const { return most_; }

 private:
  enum State { kLengthLow, kLengthHigh, kFirstByte };
  State state_ = kLengthLow;
  uint16_t length_ = 0;
  size_t skip_ = 0;
  uint64_t most_ = 0;
};

// The blocks a stream of length bytes is cut into.
constexpr uint64_t blocks_of(uint64_t length) { return (length + kBlockSize - 1) / kBlockSize; }

}  // namespace plica

#endif
