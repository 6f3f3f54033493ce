// Fuzz target for the kit's GIF reading path: gifinfo, loadgif and
// getgifcomment on arbitrary bytes. The kit reads files by name, so each
// input goes through a scratch file of this process, removed after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit.h"

namespace {

const char* scratchName() {
  static char name[64] = {};
  if (name[0] == '\0') std::snprintf(name, sizeof name, "/tmp/brevia_fuzz_gif_%ld", static_cast<long>(::getpid()));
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
  std::remove(name);
  return 0;
}
