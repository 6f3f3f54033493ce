// The two image conversions, the only place where brevia uses the kit.
#include "convert.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/kit.h"
#include "state.h"

namespace {

// The one image being converted; allocated and released within each call.
Image gImage;

ImageSize gRefused;

// Releases the image on every way out of a conversion, keeping errno, which
// says why a write failed.
struct ImageRelease {
  ~ImageRelease() {
    const int saved_errno = errno;
    freeimage(gImage);
    errno = saved_errno;
  }
};

// A kit failure while writing is the disk's (errno says how), never the input's.
ConvertResult WriteFailure(int kit_result) {
  return kit_result == kKitWriteFailed ? kConvertWriteFailed : kConvertFailed;
}

}  // namespace

ImageSize RefusedImageSize() { return gRefused; }

void SetPixelLimit(uint64_t most) { setpixellimit(most); }

uint64_t PixelLimit() { return pixellimit(); }

uint64_t BmpSizeLimit() { return bmpsizelimit(); }

ConvertResult ConvertGifToUno(std::FILE* gif) {
  GifHead head{};
  const int facts = gifinfo(gif, head);
  if (facts != kKitOk && facts != kKitTooLarge) return kConvertFailed;
  if (head.bitsPerPixel > 8) return kConvertTooDeep;
  // Only the first image goes into the payload: the later ones would be lost.
  int images = 0;
  if (gifimagecount(gif, 2, images) != kKitOk) return kConvertFailed;
  if (images > 1) return kConvertMultiImage;
  // The restored GIF is opaque, at 0,0 on a screen of the image's size: a
  // GIF that is not would come back looking otherwise.
  if (head.transparent) return kConvertTransparent;
  if (head.left != 0 || head.top != 0) return kConvertPlaced;
  if (head.screenWidth != head.width || head.screenLength != head.length) return kConvertScreenSize;
  if (facts == kKitTooLarge) {
    gRefused = {head.width, head.length};
    return kConvertTooLarge;
  }
  if (fmallocimage(gImage, head.width, head.length, head.imageBits) != kKitOk)
    return kConvertNoRoom;
  ImageRelease release;
  if (loadgif(gif, gImage) != kKitOk) return kConvertFailed;
  if (const int saved = savebmp(kBmpTemp, gImage, 0); saved != kKitOk) return WriteFailure(saved);
  iVersion = head.version;
  if (iVersion == 89) {
    szComments.assign(kMaxComment + 1, '\0');
    // A comment that cannot be read fails the conversion: a packed file
    // without it would restore to another GIF than the one packed.
    if (getgifcomment(gif, szComments.data(), kMaxComment + 1) != kKitOk) {
      unlink(kBmpTemp);
      return kConvertFailed;
    }
    // The comment ends at its first zero byte.
    szComments.resize(std::strlen(szComments.c_str()));
  }
  return kConvertDone;
}

ConvertResult ConvertGifToUno(const char* gifName) {
  std::FILE* gif = std::fopen(gifName, "rbe");
  if (gif == nullptr) return kConvertFailed;
  const ConvertResult result = ConvertGifToUno(gif);
  std::fclose(gif);
  return result;
}

namespace {

// The BMP "$$.$$$" into gImage, which the caller releases; head is filled.
ConvertResult LoadUno(BmpHead& head) {
  const int facts = bmpinfo(kBmpTemp, head);
  if (facts == kKitTooLarge) {
    gRefused = {static_cast<uint32_t>(head.width), static_cast<uint32_t>(head.height)};
    return kConvertTooLarge;
  }
  if (facts != kKitOk) return kConvertFailed;
  int bits = head.bitCount == 4 ? 8 : head.bitCount;
  uint32_t width = static_cast<uint32_t>(head.width) & 0xFFFF;
  uint32_t length = static_cast<uint32_t>(head.height) & 0xFFFF;
  if (fmallocimage(gImage, width, length, bits) != kKitOk) return kConvertNoRoom;
  if (loadbmp(kBmpTemp, gImage) != kKitOk) return kConvertFailed;
  return kConvertDone;
}

}  // namespace

ConvertResult CheckUno(UnoFacts& facts) {
  BmpHead head{};
  ImageRelease release;
  const ConvertResult loaded = LoadUno(head);
  if (loaded != kConvertDone) return loaded;
  facts.width = static_cast<uint32_t>(head.width) & 0xFFFF;
  facts.length = static_cast<uint32_t>(head.height) & 0xFFFF;
  facts.colours = head.colorsUsed != 0 ? head.colorsUsed : 1u << (head.bitCount & 15);
  return kConvertDone;
}

ConvertResult ConvertUnoToGif(const char* gifName) {
  BmpHead head{};
  ImageRelease release;
  if (const ConvertResult loaded = LoadUno(head); loaded != kConvertDone) return loaded;
  // Set for every file, so that no version or comment of an earlier file
  // of the run carries over.
  if (iVersion == 89)
    setgifcomment(89, szComments.c_str());
  else
    setgifcomment(87, "");
  if (const int saved = savegif(gifName, gImage); saved != kKitOk) return WriteFailure(saved);
  return kConvertDone;
}
