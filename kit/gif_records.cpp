#include "gif_records.h"

namespace {

constexpr std::size_t kScreenEnd = 13;  // signature and logical screen descriptor
constexpr std::size_t kDescriptorSize = 10;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;

// The bytes of a colour table whose size bits are the low three of flags.
std::size_t tableSize(uint8_t flags) { return (flags & kTableFlag) ? 3u << ((flags & 7) + 1) : 0; }

// One past the zero-length block that ends the sub-blocks from at; 0 when
// the file ends first.
std::size_t subBlocksEnd(const uint8_t* file, std::size_t size, std::size_t at) {
  while (at < size) {
    const std::size_t length = file[at];
    if (length == 0) return at + 1;
    if (length >= size - at) return 0;
    at += 1 + length;
  }
  return 0;
}

}  // namespace

bool gifrecords(const uint8_t* file, std::size_t size, std::vector<GifImageRecord>& images) {
  images.clear();
  if (size < kScreenEnd || file[0] != 'G' || file[1] != 'I' || file[2] != 'F') return false;
  std::size_t at = kScreenEnd + tableSize(file[10]);
  while (at < size) {
    if (file[at] == kExtensionIntroducer) {
      if (size - at < 2) break;
      const std::size_t end = subBlocksEnd(file, size, at + 2);
      if (end == 0) break;
      at = end;
    } else if (file[at] == kImageSeparator) {
      if (size - at < kDescriptorSize) break;
      const uint8_t* d = file + at;
      const std::size_t dataAt = at + kDescriptorSize + tableSize(d[9]);
      if (dataAt >= size) break;
      const std::size_t end = subBlocksEnd(file, size, dataAt + 1);
      if (end == 0) break;
      images.push_back({dataAt, end, static_cast<uint16_t>(d[5] | d[6] << 8),
                        static_cast<uint16_t>(d[7] | d[8] << 8), (d[9] & kInterlaceFlag) != 0});
      at = end;
    } else {
      break;  // the trailer, or a byte that begins no record
    }
  }
  return true;
}
