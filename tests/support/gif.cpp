/*
 * Writes GIFs from a recipe with giflib, and reads the first image of a GIF back with its palette,
 * comment and placement. WriteGif makes the colour maps and hands them to Encode, which gets its
 * palette indices from GifPixels; ReadFirstImage walks the records through ReadExtension and
 * ReadImage. Both directions use FileRowOrder, so pixel arrays are in picture order even when the
 * file is interlaced. Generated pixels and colours start from fixed seeds, so a recipe yields the
 * same ones each run.
 */
#include "gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "files.h"

namespace {

int TableBits(const GifRecipe& recipe) {
  // The local table wins, as it does when the image is decoded. Without either table the pixels
  // range over 256 values.
  return recipe.localBits ? recipe.localBits : recipe.globalBits ? recipe.globalBits : 8;
}

ColorMapObject* MakeMap(const GifRecipe& recipe, int bits) {
  // A power of two, which GifMakeMapObject insists on: 3 bits give 8 colours.
  const int colours = 1 << bits;
  std::vector<GifColorType> table(static_cast<size_t>(colours));
  std::mt19937 random(777);
  for (int i = 0; i < colours; ++i) {
    switch (recipe.pattern) {
      case GifPattern::kRuns: {
        const Rgb c = FixtureColour(i);
        table[i] = {c.r, c.g, c.b};
        break;
      }
      case GifPattern::kSpeck:
        // A braced list is evaluated left to right, so the three draws fall to red, green and blue
        // in that order under any compiler.
        table[i] = {static_cast<GifByteType>(random()), static_cast<GifByteType>(random()),
                    static_cast<GifByteType>(random())};
        break;
      default: {
        // A ramp from 0 to 255: with 4 colours, entry 1 is 85, 170, 83. Callers pass no map for 0
        // bits, so colours is at least 2 and the divisor is not zero.
        const int v = i * 255 / (colours - 1);
        table[i] = {static_cast<GifByteType>(v), static_cast<GifByteType>(255 - v),
                    static_cast<GifByteType>((v * 7) & 255)};
      }
    }
  }
  // giflib copies the table, so the vector may go; the caller frees the map.
  return GifMakeMapObject(colours, table.data());
}

bool PutComment(GifFileType* gif, const std::string& text) {
  if (EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE) != GIF_OK) return false;
  // A sub-block's length is a single byte, hence pieces of at most 255: 600 characters go out as
  // 255, 255 and 90. Empty text writes no sub-block at all, just the leader and the trailer.
  for (size_t at = 0; at < text.size(); at += 255) {
    const size_t n = std::min<size_t>(255, text.size() - at);
    if (EGifPutExtensionBlock(gif, static_cast<int>(n), text.data() + at) != GIF_OK) return false;
  }
  return EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Row order in the file: the four interlace passes, or top to bottom.
std::vector<int> FileRowOrder(int height, bool interlace) {
  std::vector<int> rows;
  if (!interlace) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Height 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9: each row once.
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
  return rows;
}

bool Encode(GifFileType* gif, const GifRecipe& recipe, ColorMapObject* global,
            ColorMapObject* local) {
  const std::vector<uint8_t> pixels = GifPixels(recipe);
  // A recipe may bring its own pixels; a wrong count is refused here, before the row copies below
  // could run past the end.
  if (pixels.size() != static_cast<size_t>(recipe.width) * recipe.height) return false;
  // By default the screen just holds the image where it is placed: width 10 at left 3 gives 13.
  const int screenWidth = recipe.screenWidth ? recipe.screenWidth : recipe.width + recipe.left;
  const int screenHeight = recipe.screenHeight ? recipe.screenHeight : recipe.height + recipe.top;
  if (EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global) != GIF_OK) return false;
  for (const auto& c : recipe.commentsBefore)
    if (!PutComment(gif, c)) return false;
  if (recipe.transparent >= 0) {
    // The 1 sets the transparency flag, the bit ReadExtension looks at; the two zeros are the
    // delay. A graphic control applies to the image after it, so it must be written before the
    // descriptor.
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(recipe.transparent)};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK) return false;
  }
  if (EGifPutImageDesc(gif, recipe.left, recipe.top, recipe.width, recipe.height, recipe.interlace,
                       local) != GIF_OK)
    return false;
  std::vector<GifPixelType> row(static_cast<size_t>(recipe.width));
  // giflib only marks the descriptor as interlaced and does not reorder rows, so they have to be
  // handed over in file order.
  for (int y : FileRowOrder(recipe.height, recipe.interlace)) {
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * recipe.width, recipe.width,
                row.begin());
    if (EGifPutLine(gif, row.data(), recipe.width) != GIF_OK) return false;
  }
  for (const auto& c : recipe.commentsAfter)
    if (!PutComment(gif, c)) return false;
  if (recipe.secondImage) {
    // A single pixel is enough to make a second image; it has no local table.
    GifPixelType one = 0;
    if (EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr) != GIF_OK ||
        EGifPutLine(gif, &one, 1) != GIF_OK)
      return false;
  }
  for (const auto& c : recipe.commentsAtEnd)
    if (!PutComment(gif, c)) return false;
  return true;
}

}  // namespace

Rgb FixtureColour(int i) {
  // The casts wrap modulo 256: colour 40 is 27, 215, 9.
  return {static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
          static_cast<uint8_t>(i * 13 + 1)};
}

std::vector<uint8_t> GifPixels(const GifRecipe& recipe) {
  if (!recipe.pixels.empty()) return recipe.pixels;
  const int width = recipe.width, height = recipe.height;
  const int colours = 1 << TableBits(recipe);
  std::vector<uint8_t> p(static_cast<size_t>(width) * height);
  uint32_t seed = 12345;
  std::mt19937 random(4242);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = 0;
      switch (recipe.pattern) {
        case GifPattern::kRuns:
          // Advances for each pixel, used or not, and wraps modulo 2^32 as unsigned arithmetic
          // does. The noise below takes higher bits because the low bits of such a generator
          // repeat after short periods.
          seed = seed * 1103515245u + 12345u;
          // Runs and gradients with some noise: long and short strings alike.
          v = (x / 3 + y) % colours;
          if ((seed >> 16) % 5 == 0) v = static_cast<int>((seed >> 8) % colours);
          break;
        case GifPattern::kBands:
          v = ((x / 8) + (y / 6)) % colours;
          break;
        case GifPattern::kNoise:
          v = static_cast<int>(random() % static_cast<unsigned>(colours));
          break;
        case GifPattern::kSpeck:
          // At x 5, y 3 the value is 6, or 2 with 4 colours.
          v = (x ^ y) % colours;
          break;
      }
      p[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  return p;
}

bool WriteGif(const std::string& path, const GifRecipe& recipe) {
  if (recipe.globalBits == 0 && recipe.localBits == 0) {
    // giflib's encoder insists on a colour table: write one and cut it out.
    GifRecipe withTable = recipe;
    // With a global table set, the nested call takes the ordinary path, so this recurses once.
    withTable.globalBits = 8;
    // TableBits gives 8 for either recipe, so these indices fit the table that is written and then
    // removed.
    withTable.pixels = GifPixels(recipe);
    if (!WriteGif(path, withTable)) return false;
    std::vector<uint8_t> bytes = ReadBytes(path);
    // Byte 10, after the 6-byte signature and the two 2-byte screen sizes, holds the table flags.
    // The mask clears the table's presence, sort and size bits and keeps the colour resolution; a
    // flag left set would make readers take image data for colours.
    bytes[10] &= 0x70;
    // The table starts after the signature and the 7-byte screen descriptor, and takes 256 * 3
    // bytes.
    bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + 768);
    WriteBytes(path, bytes);
    return true;
  }
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  // This must come before Encode, because the signature goes out with the screen descriptor.
  EGifSetGifVersion(gif, recipe.version == 89);
  ColorMapObject* global = recipe.globalBits ? MakeMap(recipe, recipe.globalBits) : nullptr;
  ColorMapObject* local = recipe.localBits ? MakeMap(recipe, recipe.localBits) : nullptr;
  bool ok = Encode(gif, recipe, global, local);
  // The file is closed even after a failed Encode, to free gif. Closing writes the last bytes, so
  // its own failure counts too.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  // A failed call leaves no half-written GIF behind.
  if (!ok) std::remove(path.c_str());
  return ok;
}

namespace {

// One extension through giflib's record reader; a comment's sub-blocks are
// joined into *comment, and a graphic control's transparency flag goes into
// *transparent.
bool ReadExtension(GifFileType* gif, std::optional<std::string>* comment, bool* transparent) {
  int label = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return false;
  std::string text;
  while (block != nullptr) {
    // The first byte of a block is its length and the data follows it.
    text.append(reinterpret_cast<const char*>(block + 1), block[0]);
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  // A comment without sub-blocks is stored as an empty string, which stays distinct from no
  // comment. A later comment replaces an earlier one.
  if (label == COMMENT_EXT_FUNC_CODE && comment) *comment = text;
  if (label == GRAPHICS_EXT_FUNC_CODE && transparent) *transparent = !text.empty() && (text[0] & 1);
  return true;
}

// The image whose descriptor was just read; false when its data is broken.
// Without pixels the rows are decoded and dropped one by one: a later frame
// may declare far more pixels than its data holds.
bool ReadImage(GifFileType* gif, std::vector<uint8_t>* pixels) {
  const GifImageDesc& desc = gif->Image;
  std::vector<uint8_t> row;
  if (pixels)
    pixels->assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
  else
    row.resize(static_cast<size_t>(desc.Width));
  for (int y : FileRowOrder(desc.Height, desc.Interlace)) {
    // Lines arrive in file order, and y puts each where it belongs in the picture.
    uint8_t* into = pixels ? pixels->data() + static_cast<size_t>(y) * desc.Width : row.data();
    if (DGifGetLine(gif, into, desc.Width) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

// ok turns true only once the first image has been decoded whole. What was learnt before a
// failure, such as the signature, is still returned.
FirstImage ReadFirstImage(const std::string& path) {
  FirstImage image;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return image;
  // Seven zeroed bytes for six read, so the string stays terminated.
  char signature[7] = {};
  const bool signed_ok = std::fread(signature, 1, 6, f) == 6;
  std::fclose(f);
  if (!signed_ok) return image;
  image.signature = signature;
  // "GIF89a" gives 8 * 10 + 9 = 89.
  image.version = (signature[3] - '0') * 10 + (signature[4] - '0');
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return image;
  // Record by record rather than DGifSlurp, which trips over a comment
  // extension without sub-blocks.
  std::optional<std::string> before, after;
  // Ends at the terminator record or at the first error.
  for (GifRecordType type; DGifGetRecordType(gif, &type) == GIF_OK;) {
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif,
                         image.images == 0   ? &before
                         : image.images == 1 ? &after
                                             : nullptr,
                         image.images == 0 ? &image.transparent : nullptr))
        break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      std::vector<uint8_t> pixels;
      if (!ReadImage(gif, image.images == 0 ? &pixels : nullptr)) break;
      // Counted after decoding, so a broken image is not included. Later images add to the count
      // and nothing else.
      if (++image.images > 1) continue;
      const GifImageDesc& desc = gif->Image;
      image.width = desc.Width;
      image.height = desc.Height;
      image.left = desc.Left;
      image.top = desc.Top;
      image.interlaced = desc.Interlace;
      // A local table takes precedence over the global one; with neither, the palette stays empty.
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      if (map != nullptr)
        for (int i = 0; i < map->ColorCount; ++i)
          image.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
      image.pixels = std::move(pixels);
      image.ok = true;
    } else {
      break;
    }
  }
  // A comment ahead of the first image wins over one between the first and the second; those after
  // the second are not kept.
  image.comment = before ? before : after;
  image.screenWidth = gif->SWidth;
  image.screenHeight = gif->SHeight;
  DGifCloseFile(gif, &error);
  return image;
}

ViewerLoss LossOfFirstImage(const FirstImage& image) {
  // The first match is the answer, so the order matters: an image 10 wide at left 3 on a screen 13
  // wide is kPlaced, although the widths differ too.
  if (image.transparent) return ViewerLoss::kTransparent;
  if (image.left != 0 || image.top != 0) return ViewerLoss::kPlaced;
  if (image.screenWidth != image.width || image.screenHeight != image.height)
    return ViewerLoss::kScreenSize;
  return ViewerLoss::kNone;
}
