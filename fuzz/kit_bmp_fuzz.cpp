// Fuzz target for the kit's BMP reading path: bmpinfo and loadbmp on
// arbitrary bytes, sized as the restoring conversion sizes the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kit/kit.h"
#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string scratch = ScratchFile("bmp", data, size);
  const char* name = scratch.c_str();
  BmpHead head{};
  if (bmpinfo(name, head) == kKitOk) {
    int bits = head.bitCount == 4 ? 8 : head.bitCount;
    Image image;
    if (fmallocimage(image, static_cast<uint32_t>(head.width) & 0xFFFF,
                     static_cast<uint32_t>(head.height) & 0xFFFF, bits) == kKitOk) {
      loadbmp(name, image);
      freeimage(image);
    }
  }
  std::remove(name);
  return 0;
}
