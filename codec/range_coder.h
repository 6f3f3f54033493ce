// The binary arithmetic coder of method 3: a 32-bit interval [low, high],
// split by a 12-bit probability of a 1 bit, with no carry: a byte leaves as
// soon as both ends agree on it. The decoder reads the bytes the encoder
// wrote, and zeros past the end of its source.
#ifndef BREVIA_CODEC_RANGE_CODER_H
#define BREVIA_CODEC_RANGE_CODER_H

#include <cstdint>

namespace cx {

// Where the interval is split for a 1 bit of probability p / 4096 (1..4095):
// the 1 bit takes [low, split], the 0 bit [split + 1, high].
inline uint32_t range_split(uint32_t low, uint32_t high, uint32_t p) {
  const uint32_t range = high - low;
  return low + (range >> 12) * p + (((range & 0xFFF) * p) >> 12);
}

class RangeEncoder {
 public:
  // Writes at most capacity bytes to out; a byte beyond that marks the
  // coder as overflowed, and nothing more is written.
  RangeEncoder(uint8_t* out, uint32_t capacity) : out_(out), capacity_(capacity) {}

  int code(int bit, uint32_t p) {
    const uint32_t split = range_split(low_, high_, p);
    if (bit)
      high_ = split;
    else
      low_ = split + 1;
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      put(static_cast<uint8_t>(high_ >> 24));
      low_ <<= 8;
      high_ = high_ << 8 | 0xFF;
    }
    return bit;
  }

  // The one closing byte: the smallest top byte whose value, followed by the
  // zeros the decoder reads past the end, lies within the interval.
  void finish() { put(static_cast<uint8_t>((low_ >> 24) + ((low_ & 0xFFFFFFu) != 0))); }

  bool overflowed() const { return written_ > capacity_; }
  uint32_t written() const { return written_; }

 private:
  void put(uint8_t byte) {
    if (written_ < capacity_) out_[written_] = byte;
    if (written_ <= capacity_) ++written_;
  }

  uint8_t* out_;
  uint32_t capacity_;
  uint32_t written_ = 0;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFFu;
};

class RangeDecoder {
 public:
  RangeDecoder(const uint8_t* in, uint32_t length) : in_(in), length_(length) {
    for (int i = 0; i < 4; ++i) value_ = value_ << 8 | next();
  }

  int code(int, uint32_t p) {
    const uint32_t split = range_split(low_, high_, p);
    const int bit = value_ <= split;
    if (bit)
      high_ = split;
    else
      low_ = split + 1;
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      ++shifts_;
      low_ <<= 8;
      high_ = high_ << 8 | 0xFF;
      value_ = value_ << 8 | next();
    }
    return bit;
  }

  // The bytes an encoder that coded the same bits wrote: one per shift and
  // the closing byte.
  uint32_t written() const { return shifts_ + 1; }

 private:
  uint32_t next() { return read_ < length_ ? in_[read_++] : 0; }

  const uint8_t* in_;
  uint32_t length_;
  uint32_t read_ = 0;
  uint32_t shifts_ = 0;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFFu;
  uint32_t value_ = 0;
};

}  // namespace cx

#endif
