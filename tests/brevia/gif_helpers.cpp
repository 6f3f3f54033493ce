/*
 * Makes GIF files from a recipe through giflib, and judges whether a restored GIF matches its
 * original. The generators start from fixed seeds, so one recipe gives the same palette and pixels
 * on each run. Reading decodes a file into plain memory: the first image's pixels, palette and
 * placement, the image count and one comment. The comparison works on two such results and touches
 * no file, so both must be read first; a failed read travels in the result's ok flag and is
 * reported there.
 */
#include "gif_helpers.h"

#include <gif_lib.h>

#include <cstdio>
#include <random>

namespace {

std::vector<GifColorType> Palette(const GifRecipe& recipe) {
  std::vector<GifColorType> colours(static_cast<size_t>(recipe.colours));
  std::mt19937 random(777);
  for (int i = 0; i < recipe.colours; ++i) {
    if (recipe.pattern == 2) {
      colours[i] = {static_cast<GifByteType>(random()), static_cast<GifByteType>(random()),
                    static_cast<GifByteType>(random())};
    } else {
      // The ramp needs at least two colours, since the divisor is the count less one. Four colours
      // give v = 0, 85, 170, 255.
      const int v = i * 255 / (recipe.colours - 1);
      colours[i] = {static_cast<GifByteType>(v), static_cast<GifByteType>(255 - v),
                    static_cast<GifByteType>((v * 7) & 255)};
    }
  }
  return colours;
}

// The generator comes by reference so that its sequence runs on from pixel to pixel; only pattern
// 1 draws from it. The default gives blocks 8 wide and 6 high: x = 17, y = 13 gives 2 + 2 = 4,
// before the modulo.
int Pixel(const GifRecipe& recipe, int x, int y, std::mt19937& random) {
  switch (recipe.pattern) {
    case 1:
      return static_cast<int>(random() % static_cast<unsigned>(recipe.colours));
    case 2:
      return (x ^ y) % recipe.colours;
    default:
      return ((x / 8) + (y / 6)) % recipe.colours;
  }
}

}  // namespace

bool MakeGif(const std::string& path, const GifRecipe& recipe) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, recipe.version == 89);
  int bits = 1;
  while ((1 << bits) < recipe.colours) ++bits;
  std::vector<GifColorType> colours = Palette(recipe);
  // giflib returns null unless the count is a power of two; ok then starts false and the file is
  // removed below.
  ColorMapObject* map = GifMakeMapObject(recipe.colours, colours.data());
  bool ok = map && EGifPutScreenDesc(gif, recipe.width, recipe.height, bits, 0, map) == GIF_OK;
  if (ok && !recipe.comment.empty()) ok = EGifPutComment(gif, recipe.comment.c_str()) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, recipe.width, recipe.height, false, nullptr) == GIF_OK;
  std::mt19937 random(4242);
  std::vector<GifPixelType> row(static_cast<size_t>(recipe.width));
  for (int y = 0; ok && y < recipe.height; ++y) {
    for (int x = 0; x < recipe.width; ++x)
      row[x] = static_cast<GifPixelType>(Pixel(recipe, x, y, random));
    ok = EGifPutLine(gif, row.data(), recipe.width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  // Closing comes even after a failed step, because it releases the handle; its own failure also
  // counts, as the end of the file is written here.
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
  // The two digits after "GIF": '8' and '9' give 8 * 10 + 9 = 89.
  image.version = (signature[3] - '0') * 10 + (signature[4] - '0');

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return image;
  // Record by record (not DGifSlurp), so that an extension without data
  // blocks, which some writers emit, reads as what it is.
  std::string before, after;
  bool have_before = false, have_after = false, broken = false;
  for (GifRecordType type;
       !broken && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE;) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      const GifImageDesc& desc = gif->Image;
      const size_t width = static_cast<size_t>(desc.Width),
                   height = static_cast<size_t>(desc.Height);
      std::vector<uint8_t> pixels(width * height);
      std::vector<size_t> rows;
      if (desc.Interlace) {
        // Interlaced rows arrive in four passes; for height 10 the order is 0, 8, 4, 2, 6, 1, 3,
        // 5, 7, 9. Each is stored at its place on screen, so the pixels compare equal to those of
        // a file that isn't interlaced.
        for (size_t pass_start : {0, 4, 2, 1}) {
          const size_t step = pass_start == 0 || pass_start == 4 ? 8 : pass_start == 2 ? 4 : 2;
          for (size_t y = pass_start; y < height; y += step) rows.push_back(y);
        }
      } else {
        for (size_t y = 0; y < height; ++y) rows.push_back(y);
      }
      for (size_t y : rows) {
        if (DGifGetLine(gif, pixels.data() + y * width, desc.Width) != GIF_OK) {
          broken = true;
          break;
        }
      }
      if (broken) break;
      // Counted only once all its rows are decoded. Later images raise the count but leave the
      // first one's data alone, and damage after the first image doesn't clear ok.
      if (++image.images == 1) {
        image.width = desc.Width;
        image.height = desc.Height;
        image.left = desc.Left;
        image.top = desc.Top;
        image.interlaced = desc.Interlace;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (map) {
          for (int i = 0; i < map->ColorCount; ++i) {
            image.palette.insert(image.palette.end(),
                                 {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
          }
        } else {
          for (int i = 0; i < 256; ++i)
            image.palette.insert(image.palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        }
        image.pixels = std::move(pixels);
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* data = nullptr;
      if (DGifGetExtension(gif, &code, &data) != GIF_OK) break;
      std::string text;
      while (data) {
        // A block's first byte is its length and the data follows it.
        text.append(reinterpret_cast<const char*>(data + 1), data[0]);
        if (DGifGetExtensionNext(gif, &data) != GIF_OK) {
          broken = true;
          break;
        }
      }
      // The comment kept: the last before the first image, else the last
      // between it and the next image (or the end of the file).
      if (code == COMMENT_EXT_FUNC_CODE && !broken) {
        if (image.images == 0) {
          before = text;
          have_before = true;
        } else if (image.images == 1) {
          after = text;
          have_after = true;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  // The flags, not the texts, decide: an empty comment before the image still wins over one after
  // it.
  image.comment = have_before ? before : have_after ? after : "";
  image.ok = image.images > 0 && !image.pixels.empty();
  return image;
}

// Returns an empty string for a match, otherwise the first difference found.
std::string CompareRestored(const FirstImage& original, const FirstImage& restored) {
  if (!original.ok) return "original not readable";
  if (!restored.ok) return "restored not readable";
  if (restored.version != (original.version == 89 ? 89 : 87))
    return "version " + std::to_string(restored.version);
  if (restored.width != original.width || restored.height != original.height) return "size";
  if (restored.images != 1 || restored.interlaced || restored.left || restored.top) return "layout";
  if (restored.pixels != original.pixels) return "pixels";
  if (restored.palette.size() != 256 * 3)
    return "palette size " + std::to_string(restored.palette.size() / 3);
  for (size_t i = 0; i < restored.palette.size(); ++i) {
    // The restored palette has 256 entries, zero past the original's end: with 64 original
    // colours, bytes from 192 on must be 0.
    const uint8_t want = i < original.palette.size() ? original.palette[i] : 0;
    if (restored.palette[i] != want) return "palette entry " + std::to_string(i / 3);
  }
  // What the conversion captures: at most 9999 bytes, up to a zero byte.
  std::string want_comment = original.version == 89 ? original.comment.substr(0, 9999) : "";
  want_comment = want_comment.substr(0, want_comment.find('\0'));
  if (restored.comment != want_comment) {
    return "comment '" + restored.comment.substr(0, 40) + "' instead of '" +
           want_comment.substr(0, 40) + "'";
  }
  return "";
}
