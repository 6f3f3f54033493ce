// The two image conversions, the only place where brevia uses the kit.
#include "convert.h"

#include <cstring>

#include "kit/kit.h"
#include "state.h"

namespace {

// The one image being converted; allocated and released within each call.
Image gImage;

// Releases the image on every way out of a conversion.
struct ImageRelease {
  ~ImageRelease() { freeimage(gImage); }
};

}  // namespace

ConvertResult ConvertGifToUno(const char* gifName) {
  GifHead head{};
  if (gifinfo(gifName, head) != kKitOk) return kConvertFailed;
  if (head.bitsPerPixel > 8) return kConvertTooDeep;
  if (fmallocimage(gImage, head.width, head.length, head.imageBits) != kKitOk)
    return kConvertNoRoom;
  ImageRelease release;
  if (loadgif(gifName, gImage) != kKitOk) return kConvertFailed;
  if (savebmp(kBmpTemp, gImage, 0) != kKitOk) return kConvertFailed;
  iVersion = head.version;
  if (iVersion == 89) {
    szComments.assign(kMaxComment + 1, '\0');
    getgifcomment(gifName, szComments.data(), kMaxComment + 1);
    // The comment ends at its first zero byte.
    szComments.resize(std::strlen(szComments.c_str()));
  }
  return kConvertDone;
}

ConvertResult ConvertUnoToGif(const char* gifName) {
  BmpHead head{};
  if (bmpinfo(kBmpTemp, head) != kKitOk) return kConvertFailed;
  int bits = head.bitCount == 4 ? 8 : head.bitCount;
  uint32_t width = static_cast<uint32_t>(head.width) & 0xFFFF;
  uint32_t length = static_cast<uint32_t>(head.height) & 0xFFFF;
  if (fmallocimage(gImage, width, length, bits) != kKitOk) return kConvertNoRoom;
  ImageRelease release;
  if (loadbmp(kBmpTemp, gImage) != kKitOk) return kConvertFailed;
  // Set for every file, so that no version or comment of an earlier file
  // of the run carries over.
  if (iVersion == 89)
    setgifcomment(89, szComments.c_str());
  else
    setgifcomment(87, "");
  if (savegif(gifName, gImage) != kKitOk) return kConvertFailed;
  return kConvertDone;
}
