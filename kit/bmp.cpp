// The BMP reader and writer. Only uncompressed bottom-up BMPs are read; the
// writer makes 8-bit files with the palette of the image and writes the
// header last, once both sizes are known.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "file_out.h"
#include "kit.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// Bytes in one file row, which BMP pads to a multiple of 4: the bits are rounded up to whole
// 32-bit words. A width of 5 at 8 bits gives (40 + 31) / 32 = 2 words, so 8 bytes; a width of 3 at
// 24 bits gives 103 / 32 = 3 words, so 12.
std::size_t rowSize(uint32_t width, int bits) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Where everything of a BMP lies, checked against the file's real length.
struct BmpLayout {
  BmpHead head{};
  uint32_t colors = 0;  // palette entries
  uint64_t paletteAt = 0;
  uint64_t pixelsAt = 0;
  std::size_t stride = 0;
};

// Succeeds only when header, palette and pixel rows lie in that order inside the file, so bmpinfo
// and loadbmp can use the offsets without checking them again. The position is left just after the
// headers; whoever reads on must seek first.
int readLayout(std::FILE* f, BmpLayout& layout) {
  if (std::fseek(f, 0, SEEK_END) != 0) return kKitBadFile;
  long end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return kKitBadFile;
  auto fileSize = static_cast<uint64_t>(end);

  uint8_t h[kFileHeaderSize + kInfoHeaderSize];
  if (std::fread(h, 1, sizeof h, f) != sizeof h) return kKitBadFile;
  if (h[0] != 'B' || h[1] != 'M') return kKitBadFile;
  BmpHead& head = layout.head;
  head.size = le32(h + 14);
  // Read as signed, so that the negative height of a top-down BMP fails the range check below
  // instead of passing for a huge one.
  head.width = static_cast<int32_t>(le32(h + 18));
  head.height = static_cast<int32_t>(le32(h + 22));
  head.planes = le16(h + 26);
  head.bitCount = le16(h + 28);
  head.compression = le32(h + 30);
  head.sizeImage = le32(h + 34);
  head.xResolution = static_cast<int32_t>(le32(h + 38));
  head.yResolution = static_cast<int32_t>(le32(h + 42));
  head.colorsUsed = le32(h + 46);
  head.colorsImportant = le32(h + 50);

  uint32_t declaredSize = le32(h + 2);
  uint32_t offBits = le32(h + 10);
  // A file longer than it declares is accepted, one that is shorter is not.
  if (declaredSize > fileSize) return kKitBadFile;
  // Longer info headers pass too: their first 40 bytes have the same layout, and the palette is
  // looked for after head.size bytes, not after 40.
  if (head.size < kInfoHeaderSize) return kKitBadFile;
  if (head.width < 1 || head.width > 65535 || head.height < 1 || head.height > 65535)
    return kKitBadFile;
  if (head.compression != 0) return kKitBadFile;
  int bits = head.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kKitBadFile;

  uint32_t most = bits == 24 ? 0 : 1u << bits;
  // A count of 0 stands for the full palette: 16 entries at 4 bits. At 24 bits there is no palette
  // and colorsUsed is ignored.
  layout.colors = bits == 24 ? 0 : (head.colorsUsed == 0 ? most : head.colorsUsed);
  if (layout.colors > most) return kKitBadFile;
  layout.paletteAt = kFileHeaderSize + static_cast<uint64_t>(head.size);
  layout.pixelsAt = offBits;
  layout.stride = rowSize(static_cast<uint32_t>(head.width), bits);
  // A gap between palette and pixels is allowed, an overlap is not. With a 40-byte info header and
  // 256 colours the pixels can start at 14 + 40 + 1024 = 1078 at the earliest.
  if (layout.paletteAt + 4ull * layout.colors > layout.pixelsAt) return kKitBadFile;
  // 64 bits are needed: 65535 rows of 65535 pixels at 24 bits come to more than 12 billion bytes.
  uint64_t pixelBytes = static_cast<uint64_t>(layout.stride) * static_cast<uint64_t>(head.height);
  if (layout.pixelsAt + pixelBytes > fileSize) return kKitBadFile;
  // sizeImage may be 0, as uncompressed files often have it; the rows are sized from the stride,
  // never from this field.
  if (layout.pixelsAt + head.sizeImage > fileSize) return kKitBadFile;
  return kKitOk;
}

// Reads the rows in file order, bottom row first, and fills the image from its last row upwards.
// Except at 4 bits, a whole padded file row is read straight into the image, so buffwidth must be
// no less than the stride.
int loadRows(std::FILE* f, const BmpLayout& layout, Image& image) {
  if (std::fseek(f, static_cast<long>(layout.pixelsAt), SEEK_SET) != 0) return kKitBadFile;
  const int bits = layout.head.bitCount;
  const uint32_t width = image.width;
  std::unique_ptr<uint8_t[]> packed;
  // At 4 bits the row grows when unpacked, so it needs a buffer of its own: 5 pixels are 4 bytes
  // in the file, padding included, but 5 bytes in the image.
  if (bits == 4) {
    packed.reset(new (std::nothrow) uint8_t[layout.stride]);
    if (!packed) return kKitNoMemory;
  }
  // Counted with the image's depth, not the file's, because 4-bit pixels are already a byte each
  // here. Ten pixels at 1 bit use 2 bytes.
  std::size_t used = (static_cast<std::size_t>(width) * image.bpp + 7) / 8;
  for (uint32_t r = 0; r < image.length; ++r) {
    uint8_t* row = image.ibuff + static_cast<std::size_t>(image.length - 1 - r) * image.buffwidth;
    if (bits == 4) {
      if (std::fread(packed.get(), 1, layout.stride, f) != layout.stride) return kKitBadFile;
      // The left pixel of a pair is in the high half of the byte: 0x3A gives 3, then 10.
      for (uint32_t x = 0; x < width; ++x)
        row[x] = static_cast<uint8_t>(x & 1 ? packed[x / 2] & 0x0F : packed[x / 2] >> 4);
    } else {
      if (std::fread(row, 1, layout.stride, f) != layout.stride) return kKitBadFile;
    }
    // Rows read directly bring the file's padding bytes along; clearing them keeps stray values
    // out of the image.
    std::memset(row + used, 0, image.buffwidth - used);
  }
  return kKitOk;
}

}  // namespace

// head is filled in for a sound file even when the result is kKitTooLarge, and left alone on the
// other failures.
int bmpinfo(const char* name, BmpHead& head) {
  File f(std::fopen(name, "rb"));
  if (!f) return kKitBadFile;
  BmpLayout layout;
  int result = readLayout(f.get(), layout);
  if (result != kKitOk) return result;
  head = layout.head;
  const uint64_t pixels = static_cast<uint64_t>(head.width) * static_cast<uint64_t>(head.height);
  return pixels > pixellimit() ? kKitTooLarge : kKitOk;
}

uint64_t bmpsizelimit() {
  // Rows of w pixels take at most w + 3 bytes, and there are at most 65535 of
  // them however the pixels are shaped.
  const uint64_t pixels = std::min<uint64_t>(pixellimit(), 65535ull * 65535ull);
  // A row has at least one pixel, so there are never more rows than pixels.
  const uint64_t rows = std::min<uint64_t>(pixels, 65535);
  // Both headers, a full palette, the pixels and 3 bytes of padding a row. A pixel limit of 1000
  // gives 54 + 1024 + 1000 + 3000 = 5078.
  return kFileHeaderSize + kInfoHeaderSize + 4 * 256 + pixels + 3 * rows;
}

// The caller must have set up the image with the file's width, height and depth; otherwise it is
// refused untouched. The layout is checked afresh here, whatever bmpinfo found before. A read
// failure later on can leave palette and rows partly replaced.
int loadbmp(const char* name, Image& image) {
  File f(std::fopen(name, "rb"));
  if (!f) return kKitBadFile;
  BmpLayout layout;
  int result = readLayout(f.get(), layout);
  if (result != kKitOk) return result;
  int depth = layout.head.bitCount == 4 ? 8 : layout.head.bitCount;
  if (image.ibuff == nullptr || image.bpp != depth ||
      image.width != static_cast<uint32_t>(layout.head.width) ||
      image.length != static_cast<uint32_t>(layout.head.height))
    return kKitUnsupported;

  if (std::fseek(f.get(), static_cast<long>(layout.paletteAt), SEEK_SET) != 0) return kKitBadFile;
  uint8_t quads[256 * 4];
  if (std::fread(quads, 4, layout.colors, f.get()) != layout.colors) return kKitBadFile;
  // Palette entries are stored blue, green, red and a spare byte. Entries past the file's count
  // become black, so a pixel value beyond the palette, which loadRows does not check for, still
  // has a defined colour.
  for (uint32_t i = 0; i < 256; ++i)
    image.palette[i] = i < layout.colors
                           ? PaletteEntry{quads[4 * i + 2], quads[4 * i + 1], quads[4 * i]}
                           : PaletteEntry{0, 0, 0};
  image.colors = static_cast<int>(layout.colors);
  return loadRows(f.get(), layout, image);
}

int savebmp(const char* name, const Image& image, int compression) {
  if (compression != 0 || image.ibuff == nullptr || image.bpp != 8) return kKitUnsupported;
  if (image.colors < 1 || image.colors > 256) return kKitUnsupported;
  const auto colors = static_cast<uint32_t>(image.colors);
  const uint64_t offBits = kFileHeaderSize + kInfoHeaderSize + 4ull * colors;
  // Rows are written buffwidth bytes long, padding included, so buffwidth must equal the padded
  // row size a reader derives from the width.
  const uint64_t fileSize = offBits + static_cast<uint64_t>(image.buffwidth) * image.length;
  if (fileSize > 0xFFFFFFFFull || image.width > 0x7FFFFFFF || image.length > 0x7FFFFFFF)
    return kKitUnsupported;

  FileOut out;
  // errno may have changed since the write that failed, so it is set again from the first error
  // that out recorded.
  auto failed = [&out] {
    errno = out.error();
    return kKitWriteFailed;
  };
  if (!out.create(name)) return failed();
  uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {};
  // The result can be ignored here and for the palette: FileOut remembers a failure, and a later
  // write or commit() reports it.
  out.write(header, sizeof header);  // filled in last
  uint8_t quads[256 * 4];
  for (uint32_t i = 0; i < colors; ++i) {
    quads[4 * i] = image.palette[i].blue;
    quads[4 * i + 1] = image.palette[i].green;
    quads[4 * i + 2] = image.palette[i].red;
    quads[4 * i + 3] = 0;
  }
  out.write(quads, 4 * colors);
  // BMP rows run bottom-up. The test comes before the decrement, so the unsigned counter handles
  // row 0 and then stops.
  for (uint32_t r = image.length; r-- > 0;)
    if (!out.write(image.ibuff + static_cast<std::size_t>(r) * image.buffwidth, image.buffwidth))
      return failed();

  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, static_cast<uint32_t>(fileSize));
  put32(header + 10, static_cast<uint32_t>(offBits));
  put32(header + 14, kInfoHeaderSize);
  put32(header + 18, image.width);
  put32(header + 22, image.length);
  put16(header + 26, 1);
  put16(header + 28, 8);
  put32(header + 34, static_cast<uint32_t>(fileSize - offBits));
  put32(header + 46, colors);
  put32(header + 50, colors);
  // Until this write the file begins with zeros, so one cut short has no BMP signature. Returning
  // without a successful commit() removes the file.
  if (!out.writeAt(0, header, sizeof header) || !out.commit()) return failed();
  return kKitOk;
}
