// cx: the block codec of brevia's compressor. An LZ77 coder with a hash-ring
// match finder and adaptive split-code models, one self-contained block per call.
// The blocks are docs/format.md's ("The compressed block").
//
// The codec owns nothing: no I/O, no allocation, no global state. The caller
// lends the source, the destination and a work area; they must not overlap,
// and each holds at most 65536 bytes. Every size is an unsigned 16-bit count.
// The one exception is CX_COMPRESS_BEST's work area, of CX_BEST_WORK_SIZE
// bytes and a 32-bit size, for tables over a whole block.
//
// Which outputs are fixed: CX_COMPRESS's blocks are fixed byte for byte by
// the format at every level, for a given source, capacity and work size (the
// work size sets the match finder's ring depth); they are pinned by golden
// blocks and never change. CX_COMPRESS_BEST's blocks are only promised to
// restore exactly (and, at the strong effort, to be no longer than level
// 3's); a later version may make other, shorter ones, and what they pack the
// corpus to is guarded by tests/codec/sizes.csv. CX_DECOMPRESS's output
// and CX_CRC's value are fixed. The ways of making a block are rows of the
// table in encoders.h.
//
// Results are unsigned 16-bit values. 0 to 65000 is a length; the four values
// above are error codes, which read as -1 to -4 when taken as signed 16 bits.
// Lengths never exceed 65000, so the two ranges cannot meet.
#ifndef BREVIA_CODEC_CX_H
#define BREVIA_CODEC_CX_H

#include <cstdint>

enum : uint16_t {
  CX_MAX_BLOCK = 65000,
  CX_MALFORMED = 0xFFFF,    // -1: the block cannot be decoded
  CX_UNSUPPORTED = 0xFFFE,  // -2: method 0 to 3, or level not 1 to 5
  CX_TOO_LONG = 0xFFFD,     // -3: a length or capacity above 65000
  CX_BAD_WORK = 0xFFFC,     // -4: a work area of unsuitable size (or not 2-byte aligned)
};

// True when a result of CX_COMPRESS or CX_DECOMPRESS is an error code.
constexpr bool cx_is_error(uint16_t result) { return result > CX_MAX_BLOCK; }
// The signed reading of a result: -1 to -4 for the error codes.
constexpr int cx_signed(uint16_t result) { return static_cast<int16_t>(result); }

// Compresses source[0..length) at level 1 to 5 into dest.
// Checks, in this order: workSize 18432..65500 and work 2-byte aligned (else
// CX_BAD_WORK), length and capacity at most 65000 (else CX_TOO_LONG), level
// 1..5 (else CX_UNSUPPORTED).
// Returns the compressed length, below length, or length itself when no
// shorter block fits in capacity bytes (always for length < 2); then dest
// holds nothing usable. dest must have room beyond capacity: the encoder
// checks the capacity only between tokens and may write up to 300 bytes past it.
uint16_t CX_COMPRESS(uint16_t level, uint8_t* dest, uint16_t capacity, const uint8_t* source,
                     uint16_t length, uint8_t* work, uint16_t workSize);

// Efforts of CX_COMPRESS_BEST, and the work area it needs.
enum : uint16_t {
  CX_EFFORT_FAST = 1,    // a shallow search
  CX_EFFORT_STRONG = 2,  // a deep search, and method 6 weighed too
};
constexpr uint32_t CX_BEST_WORK_SIZE = 4352u * 1024;  // 4.25 MiB

// Compresses source[0..length) into dest with the cheapest parse into tokens
// that the effort finds, weighing literals and every offered match by their
// bit costs, in method 7, or method 6 where that is shorter. Every block it
// returns is one that CX_DECOMPRESS restores exactly; at the strong effort
// it is never longer than CX_COMPRESS makes it at level 3. Its matches are
// 2 to 256 bytes long at distance 2 or more (2-byte ones below 256) and may
// overlap their own output.
// Checks, in this order: workSize at least CX_BEST_WORK_SIZE and work 8-byte
// aligned (else CX_BAD_WORK), length and capacity at most 65000 (else
// CX_TOO_LONG), effort one of the above (else CX_UNSUPPORTED).
// Returns the compressed length, below length and at most capacity, or
// length itself when no such block was found (always for length < 2). dest
// is written only when the result is a length below length, and then only
// dest[0..result): no room beyond the capacity is needed. The work area
// holds nothing of use afterwards.
uint16_t CX_COMPRESS_BEST(uint16_t effort, uint8_t* dest, uint16_t capacity, const uint8_t* source,
                          uint16_t length, uint8_t* work, uint32_t workSize);

// Method 3, the pixel coder: a block cut into segments, each a run of other
// bytes (stride 0) coded from the two bytes before it, or a run of rows of
// palette indices, stride bytes a row of which the first width are pixels
// (coded from their neighbours in the segment) and the rest padding; column
// is where in its row the segment starts. Each pixel costs k decisions, k
// the bits of the largest byte in any run of rows.
struct cx_segment {
  uint16_t length;
  uint16_t stride;  // 0: other bytes; width and column are then 0
  uint16_t width;   // 1..stride
  uint16_t column;  // 0..stride - 1
};

// Profiles of CX_COMPRESS_PIXELS, and the work area method 3 needs to code
// or decode a block.
enum : uint16_t {
  CX_PROFILE_MID = 0,   // six context models, two weight sets, a probability map
  CX_PROFILE_WIDE = 1,  // as CX_PROFILE_MID with two more models, W,WW and N,NN
  // As CX_PROFILE_WIDE, but a pixel is first coded as a repeat of W or not,
  // and only that decision has a probability map: plica's mode m.
  CX_PROFILE_REPEAT = 2,
};
constexpr uint32_t CX_PIXEL_WORK_SIZE = 8448u * 1024;  // 8.25 MiB, for every profile

// Codes source[0..length) as one method-3 block described by the segments,
// whose lengths sum to length, into dest. Checks, in this order: workSize at
// least CX_PIXEL_WORK_SIZE and work 8-byte aligned (else CX_BAD_WORK), length
// and capacity at most 65000 (else CX_TOO_LONG), profile one of the above
// (else CX_UNSUPPORTED), the segments as described above, at least one, none
// empty (else CX_MALFORMED). Returns the length of the block in dest, at most
// capacity: the coded block when it is shorter than length + 1 bytes and
// fits, else the block's bytes stored behind a method-3 header byte (length
// + 1 bytes), else (capacity below length + 1) CX_TOO_LONG. Only
// dest[0..capacity) is written; the work area holds nothing of use afterwards.
uint16_t CX_COMPRESS_PIXELS(uint16_t profile, uint8_t* dest, uint16_t capacity,
                            const uint8_t* source, uint16_t length, const cx_segment* segments,
                            uint16_t segment_count, uint8_t* work, uint32_t workSize);

// Decodes a block of any method: 4 to 7 as CX_DECOMPRESS does (with the
// first 65534 bytes of the work area at most), 3 as CX_COMPRESS_PIXELS wrote
// it. For method 3 it checks workSize at least CX_PIXEL_WORK_SIZE and work
// 8-byte aligned (else CX_BAD_WORK), sourceLength at most 65000 (else
// CX_TOO_LONG), a profile it knows (else CX_UNSUPPORTED); methods 0 to 2 are
// CX_DECOMPRESS's CX_UNSUPPORTED. A capacity above 65000 is taken as 65000.
// Returns the number of bytes written, or CX_MALFORMED, also for a block whose
// bytes do not match the check in its header. Touches nothing outside the
// source, dest[0..capacity) and the work area.
uint16_t CX_DECOMPRESS_ANY(uint8_t* dest, uint16_t capacity, const uint8_t* source,
                           uint16_t sourceLength, uint8_t* work, uint32_t workSize);

// Decodes one compressed block of sourceLength bytes into dest, writing at
// most capacity bytes. Checks, in this order: method (source[0] & 7) 4..7
// (else CX_UNSUPPORTED), workSize at least 7168 and work 2-byte aligned
// (else CX_BAD_WORK), sourceLength at most 65000 (else CX_TOO_LONG). A
// capacity above 65000 is taken as 65000, so that no length can read as an
// error code. Returns the number of bytes written, or CX_MALFORMED. Whatever
// the bytes, nothing outside source[0..sourceLength), dest[0..capacity) and
// the work area is touched; bits beyond sourceLength read as zero.
uint16_t CX_DECOMPRESS(uint8_t* dest, uint16_t capacity, const uint8_t* source,
                       uint16_t sourceLength, uint8_t* work, uint16_t workSize);

// CRC with polynomial 0x1021, not reflected, starting at 0, no final XOR, each
// byte shifted into the low end. CX_CRC of a buffer followed by two zero bytes
// equals CRC-16/XMODEM of the buffer. "123456789" gives 0xBEEF; with two zero
// bytes after it, 0x31C3.
uint16_t CX_CRC(const uint8_t* buffer, uint16_t length);

#endif
