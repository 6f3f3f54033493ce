// Fuzz target for the kit's BMP reading path: bmpinfo and loadbmp on
// arbitrary bytes, sized as the restoring conversion sizes the image. The kit
// reads files by name, so each input goes through a scratch file of this
// process, removed after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kit.h"

namespace {

const char* scratchName() {
  static char name[64] = {};
  if (name[0] == '\0') std::snprintf(name, sizeof name, "/tmp/brevia_fuzz_bmp_%ld", static_cast<long>(::getpid()));
  return name;
}

bool writeScratch(const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratchName(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (!writeScratch(data, size)) return 0;
  const char* name = scratchName();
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
