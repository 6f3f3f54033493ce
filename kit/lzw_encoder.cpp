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

// Packs codes least significant bit first into data sub-blocks.
class BlockWriter {
 public:
  BlockWriter(FileOut& out, std::size_t maxBlock) : out_(out), max_(maxBlock) {}

  void code(uint32_t value, int width) {
    acc_ |= static_cast<uint64_t>(value) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }

  bool finish() {
    if (bits_ > 0) byte(static_cast<uint8_t>(acc_));
    if (fill_ > 0) emit();
    return out_.put(0) && ok_;
  }

 private:
  void byte(uint8_t b) {
    block_[++fill_] = b;
    if (fill_ == max_) emit();
  }
  void emit() {
    block_[0] = static_cast<uint8_t>(fill_);
    if (!out_.write(block_, fill_ + 1)) ok_ = false;
    fill_ = 0;
  }

  FileOut& out_;
  std::size_t max_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::size_t fill_ = 0;
  bool ok_ = true;
  uint8_t block_[256];
};

}  // namespace

bool writeLzwData(FileOut& out, const uint8_t* rows, std::size_t stride, uint32_t width,
                  uint32_t height, std::size_t maxBlock) {
  if (maxBlock < 1 || maxBlock > 255 || width == 0 || height == 0) return false;
  std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[kHashMask + 1]);
  if (!table) return false;
  std::memset(table.get(), 0, sizeof(uint32_t) * (kHashMask + 1));

  BlockWriter writer(out, maxBlock);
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
