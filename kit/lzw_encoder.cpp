// The GIF LZW encoder.
//
// The string table lives in an open-addressing hash of 2^14 slots, each
// holding (prefix code << 8 | pixel) << 12 | code; the table holds at most
// 3837 strings, so probes stay short, and a clear only wipes 64 KiB.
//
// The code width follows what every decoder does: a decoder adds its entry
// one code later than the encoder, so the encoder widens its codes right
// after it has assigned the code 2^width, not before. As giflib does, the
// table is cleared when code 4095 would be assigned, so no decoder ever sees
// a full table.
#include "lzw_encoder.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMinCodeSize = 8;
constexpr int kMaxWidth = 12;
constexpr uint32_t kClearCode = 1u << kMinCodeSize;
constexpr uint32_t kEndCode = kClearCode + 1;
constexpr uint32_t kFirstCode = kClearCode + 2;
constexpr uint32_t kCodeLimit = 4095;
constexpr int kHashBits = 14;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;

// The packer stores its accumulator as it lies in memory.
static_assert(std::endian::native == std::endian::little,
              "the code packer needs a little-endian host");

// Packs codes least significant bit first into a staging area, then cuts
// that into data sub-blocks. Each code stores eight bytes and advances by the
// whole bytes it completed, so packing has no branch.
class BlockWriter {
 public:
  BlockWriter(FileOut& out, std::size_t maxBlock) : out_(out), max_(maxBlock) {}

  bool ready() const { return static_cast<bool>(stage_); }

  void code(uint32_t value, int width) {
    acc_ |= static_cast<uint64_t>(value) << bits_;
    bits_ += width;
    std::memcpy(at_, &acc_, 8);  // little-endian: the low bytes first
    const int whole = bits_ >> 3;
    at_ += whole;
    acc_ >>= whole * 8;
    bits_ &= 7;
    if (at_ >= limit_) drain(false);
  }

  bool finish() {
    if (bits_ > 0) *at_++ = static_cast<uint8_t>(acc_);
    drain(true);
    return out_.put(0) && ok_;
  }

 private:
  static constexpr std::size_t kStage = 1 << 15;

  // Writes whole sub-blocks; a partly filled one waits for more unless last.
  void drain(bool last) {
    const uint8_t* p = stage_.get();
    std::size_t left = static_cast<std::size_t>(at_ - p);
    while (left >= max_ || (last && left > 0)) {
      std::size_t n = left < max_ ? left : max_;
      if (!out_.put(static_cast<uint8_t>(n)) || !out_.write(p, n)) ok_ = false;
      p += n;
      left -= n;
    }
    std::memmove(stage_.get(), p, left);
    at_ = stage_.get() + left;
  }

  FileOut& out_;
  std::size_t max_;
  std::unique_ptr<uint8_t[]> stage_{new (std::nothrow) uint8_t[kStage + 16]};
  uint8_t* at_ = stage_.get();
  uint8_t* limit_ = stage_.get() + kStage;
  uint64_t acc_ = 0;
  int bits_ = 0;
  bool ok_ = true;
};

}  // namespace

bool writeLzwData(FileOut& out, const uint8_t* rows, std::size_t stride, uint32_t width,
                  uint32_t height, std::size_t maxBlock) {
  if (maxBlock < 1 || maxBlock > 255 || width == 0 || height == 0) return false;
  std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[kHashMask + 1]);
  if (!table) return false;
  std::memset(table.get(), 0, sizeof(uint32_t) * (kHashMask + 1));

  BlockWriter writer(out, maxBlock);
  if (!writer.ready()) return false;
  int codeWidth = kMinCodeSize + 1;
  uint32_t next = kFirstCode;
  writer.code(kClearCode, codeWidth);

  uint32_t prefix = rows[0];
  uint32_t x = 1;
  for (uint32_t y = 0; y < height; ++y, x = 0) {
    const uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
    for (; x < width; ++x) {
      const uint32_t pixel = row[x];
      const uint32_t key = prefix << 8 | pixel;
      uint32_t slot = (key * 0x9E3779B1u) >> (32 - kHashBits);
      for (;;) {
        uint32_t entry = table[slot];
        if (entry == 0) break;
        if (entry >> 12 == key) {
          prefix = entry & 0xFFF;
          goto extended;
        }
        slot = (slot + 1) & kHashMask;
      }
      writer.code(prefix, codeWidth);
      if (next < kCodeLimit) {
        table[slot] = key << 12 | next;
        if (next == 1u << codeWidth && codeWidth < kMaxWidth) ++codeWidth;
        ++next;
      } else {
        writer.code(kClearCode, codeWidth);
        std::memset(table.get(), 0, sizeof(uint32_t) * (kHashMask + 1));
        codeWidth = kMinCodeSize + 1;
        next = kFirstCode;
      }
      prefix = pixel;
    extended:;
    }
  }
  writer.code(prefix, codeWidth);
  // The decoder adds its entry for this last code before it reads the end
  // code, and may widen for it.
  if (next < kCodeLimit && next == 1u << codeWidth && codeWidth < kMaxWidth) ++codeWidth;
  writer.code(kEndCode, codeWidth);
  return writer.finish();
}
