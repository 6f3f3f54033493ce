// Bit I/O of the block format, in the bit order of docs/format.md ("Bit
// order"): least significant bit of a byte first, every field least
// significant bit first.
//
// CxBitWriter is the encoder's side: it only ORs bits into a destination that
// the encoder has zeroed beforehand, so a zero bit is just a step of the
// position (o, b). It checks no bounds: the encoder's capacity test and the
// margin beyond the capacity keep it inside the destination.
//
// CxBitReader is the decoder's side and treats its input as hostile: it never
// touches a byte at or beyond the length it was given, and reads zero bits
// there, however far a malformed block runs on. Bytes of a longer caller
// buffer beyond that length are never looked at.
#ifndef BREVIA_CODEC_BITSTREAM_H
#define BREVIA_CODEC_BITSTREAM_H

#include <bit>
#include <cstdint>
#include <cstring>

struct CxBitWriter {
  uint8_t* dest;  // zeroed destination
  uint32_t o;     // byte that the next bit goes to
  unsigned b;     // bit within dest[o] that the next bit goes to, 0 to 7

  // Writes the low `width` bits of value (width 0 to 24; no higher bits set),
  // least significant first. The four bytes from dest[o] on are OR-ed as one
  // word, without a branch on the width: bytes that receive no bits take
  // zeros, so the destination must have room for 3 bytes after the last bit.
  void put(uint32_t value, unsigned width) {
    const uint32_t v = value << b;
    const unsigned end = b + width;
    uint8_t* p = dest + o;
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t word;
      std::memcpy(&word, p, sizeof word);
      word |= v;
      std::memcpy(p, &word, sizeof word);
    } else {
      p[0] |= static_cast<uint8_t>(v);
      p[1] |= static_cast<uint8_t>(v >> 8);
      p[2] |= static_cast<uint8_t>(v >> 16);
      p[3] |= static_cast<uint8_t>(v >> 24);
    }
    o += end >> 3;
    b = end & 7;
  }
  void put_bit(unsigned bit) {
    dest[o] |= static_cast<uint8_t>((bit & 1u) << b);
    skip(1);
  }
  // Writes `width` zero bits: the destination is zero already.
  void skip(unsigned width) {
    const unsigned end = b + width;
    o += end >> 3;
    b = end & 7;
  }
  // Bytes that hold written bits: o, plus the partly filled byte.
  uint32_t length() const { return o + (b != 0); }
};

struct CxBitReader {
  const uint8_t* source;
  uint32_t length;  // bytes that hold bits; from here on every bit is 0
  uint32_t next;    // next byte to load into buffer
  uint64_t buffer;  // unread bits, the next one at bit 0; zero above count
  unsigned count;   // bits held in buffer

  CxBitReader(const uint8_t* src, uint32_t len, uint32_t start_bit = 0)
      : source(src), length(len), next(start_bit >> 3), buffer(0), count(0) {
    refill();
    skip(start_bit & 7);
  }

  // Index of the bit that comes next, and of the byte that holds it.
  uint32_t bit_index() const { return next * 8 - count; }
  uint32_t byte_index() const { return bit_index() >> 3; }

  // Tops the buffer up to at least 56 bits.
  void refill() {
    if (next + 8 <= length) {
      // A whole word lies inside: load it and keep the full bytes that fit.
      // Bits of a byte that only partly fits are loaded again next time;
      // OR-ing the same bits twice changes nothing.
      buffer |= load64(source + next) << count;
      next += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      if (next < length) buffer |= static_cast<uint64_t>(source[next]) << count;
      ++next;
      count += 8;
    }
  }

  // The next `width` bits (0 to 56) without consuming them.
  uint64_t peek(unsigned width) {
    if (count < width) refill();
    return buffer & ((uint64_t{1} << width) - 1);
  }
  // Consumes `width` bits; at most as many as the last peek asked for.
  void skip(unsigned width) {
    buffer >>= width;
    count -= width;
  }
  // Reads a field of `width` bits (0 to 56), least significant bit first.
  uint32_t get(unsigned width) {
    const uint64_t v = peek(width);
    skip(width);
    return static_cast<uint32_t>(v);
  }
  unsigned get_bit() {
    if (count == 0) refill();
    const unsigned bit = static_cast<unsigned>(buffer & 1u);
    buffer >>= 1;
    --count;
    return bit;
  }

 private:
  static uint64_t load64(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = byteswap64(w);
    return w;
  }
  static uint64_t byteswap64(uint64_t w) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((w >> (8 * i)) & 0xFF);
    return r;
  }
};

#endif
