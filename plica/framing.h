// The packed stream, written and read: a file cut into blocks of 63000
// bytes, one frame each, compressed or stored (docs/format.md, "Layer 2: the
// packed stream", which also lists what restoring checks).
//
// Packing and restoring run between two open files with the caller's three
// buffers, so a program, a test or a fuzzer can drive them alike. Neither
// function opens, closes or removes a file. The step for one block or frame
// is a function of its own, so that the sequential loops here and the
// workers of the pool (pool.h) do exactly the same thing with each block.
#ifndef BREVIA_PLICA_FRAMING_H
#define BREVIA_PLICA_FRAMING_H

#include <cstdint>
#include <cstdio>

#include "codec/encoders.h"
#include "protocol.h"

namespace plica {

// InBuffer holds a whole frame when restoring: a stored frame is its marker
// and up to 63000 bytes.
constexpr size_t kInBufferSize = kBlockSize + 1;
// OutBuffer: the codec may write up to 300 bytes beyond the 63000 it is given.
constexpr size_t kOutBufferSize = 63300;
constexpr size_t kTempBufferSize = CX_LEVEL_WORK_SIZE;
constexpr uint16_t kMaxStoredFrame = kBlockSize + 1;
constexpr uint16_t kMaxCompressedFrame = kBlockSize;

struct Buffers {
  uint8_t* in;    // kInBufferSize bytes
  uint8_t* out;   // kOutBufferSize bytes
  uint8_t* temp;  // the codec's work area: kTempBufferSize bytes, or the packer's work_size
  // Restoring: a stream with method-3 frames needs CX_PIXEL_WORK_SIZE bytes here.
  size_t temp_size = kTempBufferSize;
};

class PixelPacking;  // pixel_packing.h: mode "m"

// How one mode packs a block: a row of the codec's encoder table, run by
// cx_encode with a work area of its work_size bytes (from malloc, which
// aligns it as every row asks). Its result follows CX_COMPRESS's contract (a
// result below length is the length of the block in dest, anything else
// means "store it"); it may write up to 300 bytes beyond capacity.
using BlockPacker = CxEncoder;

// Mode "i": CX_COMPRESS at level 3 with a work area of 63000 bytes.
inline constexpr const BlockPacker& kLevel3Packer = kCxEncoders[CX_ENCODER_LEVEL3];
// Mode "b": CX_COMPRESS_BEST at its strong effort, with its work area of
// CX_BEST_WORK_SIZE bytes. Its blocks are ordinary blocks: restoring needs no
// mode of its own.
inline constexpr const BlockPacker& kBestPacker = kCxEncoders[CX_ENCODER_BEST_STRONG];

enum class Outcome {
  done,
  damaged,       // the stream is not one that packing makes
  read_failed,   // the input could not be read (or not positioned)
  write_failed,  // the output could not be written
};

// Told how far the work has come; the program shows it, tests record it.
class ProgressSink {
 public:
  virtual void show(uint64_t consumed, uint64_t total) = 0;

 protected:
  ~ProgressSink() = default;
};

// What packing one block came to: the frame's length L and where its bytes
// are. A stored frame is kStoredMarker followed by the block itself, still in
// the in buffer; any other frame is the first L bytes of the out buffer.
struct PackedBlock {
  uint16_t length;
  bool stored;
};

// Packs the n bytes (1..63000) at buffers.in; buffers.temp holds
// packer.work_size bytes.
PackedBlock pack_block(const BlockPacker& packer, const Buffers& buffers, uint16_t n);

// Writes the frame pack_block described, from in (stored) or out (compressed).
Outcome write_frame(std::FILE* output, const uint8_t* in, const uint8_t* out,
                    const PackedBlock& block);

// Packs the whole of input into output. total is the input's length, the
// figure progress is measured against; progress may be null. Shows the
// progress once per block, after reading it and before compressing it. With
// pixels (mode "m"), the first block plans it and every block is packed by
// it, packer being the LZ77 packer it weighs.
Outcome pack_stream(std::FILE* input, std::FILE* output, const Buffers& buffers, uint64_t total,
                    ProgressSink* progress, const BlockPacker& packer = kLevel3Packer,
                    PixelPacking* pixels = nullptr);

// What the counting pass found: the frames and the bytes they take.
struct StreamCount {
  uint64_t frames = 0;
  uint64_t total = 0;
  bool pixels = false;  // some frame holds a method-3 block
};

// Counting pass over a packed stream in a seekable input (a stream over a
// descriptor, which it reads at each frame's offset): checks that every frame
// lies whole within the input and that its length is one packing can write
// (1 to 63001), so a cut or oversized frame is found before any output
// exists, and notes whether any frame is a method-3 block, whose decoding
// needs a larger work area. Leaves the input at its start.
Outcome count_frames(std::FILE* input, StreamCount& count);

// Reads the next frame's length L and its L bytes into in (kInBufferSize
// bytes); an L that packing cannot write is damage.
Outcome read_frame(std::FILE* input, uint8_t* in, uint16_t& L);

// What restoring one frame came to: the bytes to write, inside the in buffer
// (a stored frame) or the out buffer.
struct RestoredBlock {
  Outcome outcome;
  const uint8_t* bytes;
  uint16_t count;
};

// Restores the frame of L bytes at buffers.in: stored, or a block of any
// method, with the work area of buffers.temp_size bytes.
RestoredBlock restore_block(const Buffers& buffers, uint16_t L);

// Restores the frames that count_frames found, showing the progress before
// each frame but the last.
Outcome restore_frames(std::FILE* input, std::FILE* output, const Buffers& buffers,
                       const StreamCount& count, ProgressSink* progress);

// Both of the above.
Outcome restore_stream(std::FILE* input, std::FILE* output, const Buffers& buffers,
                       ProgressSink* progress);

}  // namespace plica

#endif
