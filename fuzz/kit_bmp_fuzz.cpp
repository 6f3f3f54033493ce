// Fuzz target for the kit's BMP reading path and the restoring conversion
// after it: bmpinfo and loadbmp on arbitrary bytes, sized as the restoring
// conversion sizes the image; an 8-bit image that loads is then written by
// savegif, with a comment made of the bytes past the BMP's declared size, and
// giflib must read back the one image with the same pixels, colours and
// comment. Any difference aborts.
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

// The comment the restored payload would carry: the bytes after the BMP as
// far as the file header declares it, zero bytes dropped (the payload's
// comment ends at its first one), version 89 when there are any.
std::string TrailingComment(const uint8_t* data, std::size_t size) {
  const uint32_t declared =
      size < 6 ? 0 : data[2] | data[3] << 8 | data[4] << 16 | static_cast<uint32_t>(data[5]) << 24;
  std::string comment;
  for (std::size_t at = declared; at < size; ++at)
    if (data[at] != 0) comment += static_cast<char>(data[at]);
  return comment;
}

void CheckWrittenGif(const Image& image, const std::string& comment) {
  const std::string gif = ScratchDir() / "restored.gif";
  setgifcomment(comment.empty() ? 87 : 89, comment.c_str());
  Check(savegif(gif.c_str(), image) == kKitOk);
  const FirstImage read = ReadFirstImage(gif);
  Check(read.ok && read.images == 1 && read.version == (comment.empty() ? 87 : 89));
  Check(read.width == static_cast<int>(image.width) &&
        read.height == static_cast<int>(image.length));
  Check(read.palette.size() == 256 &&
        read.pixels.size() == std::size_t{image.width} * image.length);
  for (int i = 0; i < image.colors; ++i)
    Check(read.palette[i] ==
          Rgb{image.palette[i].red, image.palette[i].green, image.palette[i].blue});
  for (uint32_t y = 0; y < image.length; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      Check(read.pixels[static_cast<std::size_t>(y) * image.width + x] ==
            image.ibuff[y * image.buffwidth + x]);
  Check(comment.empty() ? !read.comment : read.comment == comment);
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
        CheckWrittenGif(image, TrailingComment(data, size));
      freeimage(image);
    }
  }
  std::remove(name);
  return 0;
}
