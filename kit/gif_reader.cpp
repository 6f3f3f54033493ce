// GIF facts and first-image decoding through giflib. Only the records up to
// the first image and its data are read; later frames are never decoded, and
// counting them only steps over their data.
#include "gif_input.h"
#include "interlace.h"
#include "kit.h"

namespace {

// The most pixels that `bytes` of LZW data can stand for: codes are at least
// codeSize + 1 bits wide, the k-th code after a clear stands for at most k
// pixels and no code for more than 4096. A declared image beyond that cannot
// be complete, so it is refused before any room is taken for it.
bool dataCanHold(uint64_t bytes, int codeSize, uint64_t pixels) {
  uint64_t codes = bytes * 8 / static_cast<uint64_t>(codeSize + 1);
  uint64_t most =
      codes <= 4096 ? codes * (codes + 1) / 2 : 4096ull * 4097 / 2 + (codes - 4096) * 4096;
  return pixels <= most;
}

// Reads the opened GIF up to its first image's data; the checks that make
// that image acceptable to both gifinfo and loadgif.
bool toAcceptableFirstImage(GifInput& in) {
  if (!in.toFirstImage(nullptr)) return false;
  const GifImageDesc& desc = in.gif()->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535)
    return false;
  // giflib has just read the LZW minimum code size, the byte after the
  // descriptor and its local colour table (and refused sizes above 8).
  int codeSize = in.lastByte();
  if (codeSize < 2 || codeSize > 8) return false;
  uint64_t pixels = static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
  uint64_t left = in.fileSize() > in.position() ? in.fileSize() - in.position() : 0;
  return dataCanHold(left, codeSize, pixels);
}

int infoOf(GifInput& in, GifHead& head) {
  if (!toAcceptableFirstImage(in)) return kKitBadFile;
  const GifFileType* gif = in.gif();
  const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
  head.width = static_cast<uint16_t>(gif->Image.Width);
  head.length = static_cast<uint16_t>(gif->Image.Height);
  head.colorRes = static_cast<int16_t>(gif->SColorResolution);
  head.bitsPerPixel = static_cast<int16_t>(map != nullptr ? map->BitsPerPixel : 8);
  head.background = static_cast<int16_t>(gif->SBackGroundColor);
  head.interlaced = gif->Image.Interlace ? 1 : 0;
  head.codeSize = static_cast<int16_t>(in.lastByte());
  head.version = static_cast<int16_t>(in.version());
  head.imageBits = 8;
  head.left = static_cast<uint16_t>(gif->Image.Left);
  head.top = static_cast<uint16_t>(gif->Image.Top);
  head.screenWidth = static_cast<uint16_t>(gif->SWidth);
  head.screenLength = static_cast<uint16_t>(gif->SHeight);
  head.transparent = in.transparent();
  const uint64_t pixels = static_cast<uint64_t>(head.width) * head.length;
  return pixels > pixellimit() ? kKitTooLarge : kKitOk;
}

int imageCountOf(GifInput& in, int most, int& count) {
  if (!in.toFirstImage(nullptr)) return kKitBadFile;
  count = 1;
  while (count < most && in.skipImageData() && in.atNextImage()) {
    ++count;
    if (count == most || !in.readImageDesc()) break;
  }
  return kKitOk;
}

int load(GifInput& in, Image& image) {
  if (!toAcceptableFirstImage(in)) return kKitBadFile;
  GifFileType* gif = in.gif();
  const GifImageDesc& desc = gif->Image;
  if (image.ibuff == nullptr || image.bpp != 8 ||
      image.width != static_cast<uint32_t>(desc.Width) ||
      image.length != static_cast<uint32_t>(desc.Height))
    return kKitUnsupported;

  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map != nullptr) {
    int count = map->ColorCount < 256 ? map->ColorCount : 256;
    image.colors = count;
    for (int i = 0; i < count; ++i)
      image.palette[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    for (int i = count; i < 256; ++i) image.palette[i] = {0, 0, 0};
  } else {
    image.colors = 256;
    for (int i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      image.palette[i] = {v, v, v};
    }
  }

  int passes = desc.Interlace ? kInterlacePasses : 1;
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t start = desc.Interlace ? kInterlaceStart[pass] : 0;
    uint32_t step = desc.Interlace ? kInterlaceStep[pass] : 1;
    for (uint32_t row = start; row < image.length; row += step)
      if (DGifGetLine(gif, image.ibuff + row * image.buffwidth, desc.Width) == GIF_ERROR)
        return kKitBadFile;
  }
  return kKitOk;
}

}  // namespace

int gifinfo(const char* name, GifHead& head) {
  GifInput in;
  return in.open(name) ? infoOf(in, head) : kKitBadFile;
}

int gifinfo(std::FILE* file, GifHead& head) {
  GifInput in;
  return in.open(file) ? infoOf(in, head) : kKitBadFile;
}

int gifimagecount(const char* name, int most, int& count) {
  count = 0;
  GifInput in;
  return in.open(name) ? imageCountOf(in, most, count) : kKitBadFile;
}

int gifimagecount(std::FILE* file, int most, int& count) {
  count = 0;
  GifInput in;
  return in.open(file) ? imageCountOf(in, most, count) : kKitBadFile;
}

int loadgif(const char* name, Image& image) {
  GifInput in;
  return in.open(name) ? load(in, image) : kKitBadFile;
}

int loadgif(std::FILE* file, Image& image) {
  GifInput in;
  return in.open(file) ? load(in, image) : kKitBadFile;
}
