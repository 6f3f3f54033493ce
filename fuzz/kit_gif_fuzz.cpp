// Fuzz target for the kit's GIF reading path: gifinfo, loadgif,
// getgifcomment and gifimagecount on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/kit.h"
#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string scratch = ScratchFile("gif", data, size);
  const char* name = scratch.c_str();
  GifHead head{};
  if (gifinfo(name, head) == kKitOk) {
    Image image;
    if (fmallocimage(image, head.width, head.length, head.imageBits) == kKitOk) {
      if (loadgif(name, image) == kKitOk && (image.colors < 1 || image.colors > 256)) std::abort();
      freeimage(image);
    }
  }
  static char text[10000];
  getgifcomment(name, text, sizeof text);
  int images = 0;
  if (gifimagecount(name, 1000, images) == kKitOk && images < 1) std::abort();
  std::remove(name);
  return 0;
}
