// Fuzz target for the kit's GIF reading path: gifinfo, loadgif,
// getgifcomment and gifimagecount on arbitrary bytes. A first image that
// loads must have the pixels and colours that giflib's own reading of the
// file gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/kit.h"
#include "tests/support/files.h"
#include "tests/support/gif.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckAgainstGiflib(const char* name, const Image& image) {
  Check(image.colors >= 1 && image.colors <= 256);
  const FirstImage read = ReadFirstImage(name);
  Check(read.ok && read.width == static_cast<int>(image.width) &&
        read.height == static_cast<int>(image.length));
  Check(read.pixels.size() == std::size_t{image.width} * image.length);
  for (uint32_t y = 0; y < image.length; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      Check(read.pixels[std::size_t{y} * image.width + x] == image.ibuff[y * image.buffwidth + x]);
  // Without a colour table the kit gives a grey ramp of 256 entries.
  if (read.palette.empty()) {
    Check(image.colors == 256);
    for (int i = 0; i < 256; ++i)
      Check(image.palette[i].red == i && image.palette[i].green == i && image.palette[i].blue == i);
    return;
  }
  Check(image.colors == static_cast<int>(read.palette.size()));
  for (int i = 0; i < image.colors; ++i)
    Check(read.palette[i] ==
          Rgb{image.palette[i].red, image.palette[i].green, image.palette[i].blue});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string scratch = ScratchFile("gif", data, size);
  const char* name = scratch.c_str();
  GifHead head{};
  if (gifinfo(name, head) == kKitOk) {
    Image image;
    if (fmallocimage(image, head.width, head.length, head.imageBits) == kKitOk) {
      if (loadgif(name, image) == kKitOk) CheckAgainstGiflib(name, image);
      freeimage(image);
    }
  }
  static char text[10000];
  getgifcomment(name, text, sizeof text);
  // Counting up to 2, as the packing conversion does, must agree with a
  // count that goes further.
  int images = 0, upToTwo = 0;
  const int counted = gifimagecount(name, 1000, images);
  Check(gifimagecount(name, 2, upToTwo) == counted);
  if (counted == kKitOk) Check(images >= 1 && images <= 1000 && upToTwo == std::min(images, 2));
  std::remove(name);
  return 0;
}
