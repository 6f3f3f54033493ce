// Fuzz target for the kit's BMP reading path and the restoring conversion
// after it: bmpinfo and loadbmp on arbitrary bytes, sized as the restoring
// conversion sizes the image; an 8-bit image that loads is then written by
// savegif, as version 89 with a comment made of the bytes past the BMP's
// declared size when there are any, and giflib must read back the one image
// with the same pixels, colours, version and comment. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "tests/support/files.h"
#include "tests/support/gif.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// What the restored payload would carry besides the BMP: bytes after it, as
// far as the file header declares it, make it version 89 with those bytes as
// the comment, zero bytes dropped (the payload's comment ends at its first
// one, and may be empty); without any it is version 87.
struct PayloadChoice {
  int version = 87;
  std::string comment;
};

PayloadChoice TrailingChoice(const uint8_t* data, std::size_t size) {
  const uint32_t declared =
      size < 6 ? 0 : data[2] | data[3] << 8 | data[4] << 16 | static_cast<uint32_t>(data[5]) << 24;
  PayloadChoice choice;
  if (declared < size) choice.version = 89;
  for (std::size_t at = declared; at < size; ++at)
    if (data[at] != 0) choice.comment += static_cast<char>(data[at]);
  return choice;
}

void CheckWrittenGif(const Image& image, const PayloadChoice& choice) {
  const std::string gif = ScratchDir() / "restored.gif";
  setgifcomment(choice.version, choice.comment.c_str());
  Check(savegif(gif.c_str(), image) == kKitOk);
  const FirstImage read = ReadFirstImage(gif);
  Check(read.ok && read.images == 1 && read.version == choice.version);
  Check(read.width == static_cast<int>(image.width) &&
        read.height == static_cast<int>(image.length));
  Check(read.palette.size() == 256 &&
        read.pixels.size() == std::size_t{image.width} * image.length);
  // The table has 256 entries whatever the image uses; the rest are black.
  for (int i = 0; i < 256; ++i)
    Check(read.palette[i] == (i < image.colors ? Rgb{image.palette[i].red, image.palette[i].green,
                                                     image.palette[i].blue}
                                               : Rgb{0, 0, 0}));
  for (uint32_t y = 0; y < image.length; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      Check(read.pixels[static_cast<std::size_t>(y) * image.width + x] ==
            image.ibuff[y * image.buffwidth + x]);
  // An empty comment is written as none.
  Check(choice.comment.empty() ? !read.comment : read.comment == choice.comment);
  std::remove(gif.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string scratch = ScratchFile("bmp", data, size);
  const char* name = scratch.c_str();
  BmpHead head{};
  if (bmpinfo(name, head) == kKitOk) {
    int bits = head.bitCount == 4 ? 8 : head.bitCount;
    Image image;
    if (fmallocimage(image, static_cast<uint32_t>(head.width) & 0xFFFF,
                     static_cast<uint32_t>(head.height) & 0xFFFF, bits) == kKitOk) {
      if (loadbmp(name, image) == kKitOk && image.bpp == 8)
        CheckWrittenGif(image, TrailingChoice(data, size));
      freeimage(image);
    }
  }
  std::remove(name);
  return 0;
}
