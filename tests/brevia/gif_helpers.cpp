#include "gif_helpers.h"

#include <gif_lib.h>

#include <cstdio>
#include <random>

namespace {

std::vector<GifColorType> Palette(const GifSpec& spec) {
  std::vector<GifColorType> colours(static_cast<size_t>(spec.colours));
  std::mt19937 random(777);
  for (int i = 0; i < spec.colours; ++i) {
    if (spec.pattern == 2) {
      colours[i] = {static_cast<GifByteType>(random()), static_cast<GifByteType>(random()),
                    static_cast<GifByteType>(random())};
    } else {
      const int v = i * 255 / (spec.colours - 1);
      colours[i] = {static_cast<GifByteType>(v), static_cast<GifByteType>(255 - v),
                    static_cast<GifByteType>((v * 7) & 255)};
    }
  }
  return colours;
}

int Pixel(const GifSpec& spec, int x, int y, std::mt19937& random) {
  switch (spec.pattern) {
    case 1:
      return static_cast<int>(random() % static_cast<unsigned>(spec.colours));
    case 2:
      return (x ^ y) % spec.colours;
    default:
      return ((x / 8) + (y / 6)) % spec.colours;
  }
}

}  // namespace

bool MakeGif(const std::string& path, const GifSpec& spec) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, spec.version == 89);
  int bits = 1;
  while ((1 << bits) < spec.colours) ++bits;
  std::vector<GifColorType> colours = Palette(spec);
  ColorMapObject* map = GifMakeMapObject(spec.colours, colours.data());
  bool ok = map && EGifPutScreenDesc(gif, spec.width, spec.height, bits, 0, map) == GIF_OK;
  if (ok && !spec.comment.empty()) ok = EGifPutComment(gif, spec.comment.c_str()) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, spec.width, spec.height, false, nullptr) == GIF_OK;
  std::mt19937 random(4242);
  std::vector<GifPixelType> row(static_cast<size_t>(spec.width));
  for (int y = 0; ok && y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) row[x] = static_cast<GifPixelType>(Pixel(spec, x, y, random));
    ok = EGifPutLine(gif, row.data(), spec.width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

FirstImage ReadFirstImage(const std::string& path) {
  FirstImage image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return image;
  char signature[6] = {};
  const bool signed_ok = std::fread(signature, 1, 6, file) == 6;
  std::fclose(file);
  if (!signed_ok) return image;
  image.version = (signature[3] - '0') * 10 + (signature[4] - '0');

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return image;
  if (DGifSlurp(gif) != GIF_OK && gif->ImageCount == 0) {
    DGifCloseFile(gif, &error);
    return image;
  }
  image.images = gif->ImageCount;
  if (gif->ImageCount > 0) {
    const SavedImage& first = gif->SavedImages[0];
    image.width = first.ImageDesc.Width;
    image.height = first.ImageDesc.Height;
    image.left = first.ImageDesc.Left;
    image.top = first.ImageDesc.Top;
    image.interlaced = first.ImageDesc.Interlace;
    const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
    if (map) {
      for (int i = 0; i < map->ColorCount; ++i) {
        image.palette.insert(image.palette.end(),
                             {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
      }
    } else {
      for (int i = 0; i < 256; ++i) image.palette.insert(image.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    if (first.RasterBits) {
      image.pixels.assign(first.RasterBits, first.RasterBits + size_t(image.width) * size_t(image.height));
    }
    // The comment kept: the last before the first image, else the last between
    // it and the next image (or the end of the file).
    auto last_comment = [](const ExtensionBlock* blocks, int count, std::string* out) {
      bool found = false, in_comment = false;
      for (int i = 0; i < count; ++i) {
        if (blocks[i].Function == COMMENT_EXT_FUNC_CODE) {
          *out = std::string(reinterpret_cast<const char*>(blocks[i].Bytes), blocks[i].ByteCount);
          found = in_comment = true;
        } else if (blocks[i].Function == CONTINUE_EXT_FUNC_CODE && in_comment) {
          out->append(reinterpret_cast<const char*>(blocks[i].Bytes), blocks[i].ByteCount);
        } else {
          in_comment = false;
        }
      }
      return found;
    };
    std::string comment;
    if (!last_comment(first.ExtensionBlocks, first.ExtensionBlockCount, &comment)) {
      if (gif->ImageCount > 1) {
        last_comment(gif->SavedImages[1].ExtensionBlocks, gif->SavedImages[1].ExtensionBlockCount, &comment);
      } else {
        last_comment(gif->ExtensionBlocks, gif->ExtensionBlockCount, &comment);
      }
    }
    if (comment.size() > 9999) comment.resize(9999);
    image.comment = comment.substr(0, comment.find('\0'));
    image.ok = !image.pixels.empty();
  }
  DGifCloseFile(gif, &error);
  return image;
}

std::string CompareRestored(const FirstImage& original, const FirstImage& restored) {
  if (!original.ok) return "original not readable";
  if (!restored.ok) return "restored not readable";
  if (restored.version != (original.version == 89 ? 89 : 87)) return "version " + std::to_string(restored.version);
  if (restored.width != original.width || restored.height != original.height) return "size";
  if (restored.images != 1 || restored.interlaced || restored.left || restored.top) return "layout";
  if (restored.pixels != original.pixels) return "pixels";
  if (restored.palette.size() != 256 * 3) return "palette size " + std::to_string(restored.palette.size() / 3);
  for (size_t i = 0; i < restored.palette.size(); ++i) {
    const uint8_t want = i < original.palette.size() ? original.palette[i] : 0;
    if (restored.palette[i] != want) return "palette entry " + std::to_string(i / 3);
  }
  const std::string want_comment = original.version == 89 ? original.comment : "";
  if (restored.comment != want_comment) {
    return "comment '" + restored.comment.substr(0, 40) + "' instead of '" + want_comment.substr(0, 40) + "'";
  }
  return "";
}
