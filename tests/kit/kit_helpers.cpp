#include "kit_helpers.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

Rgb fixtureColour(int i) {
  return {static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
          static_cast<uint8_t>(i * 13 + 1)};
}

std::vector<uint8_t> patternPixels(int width, int height, int bits) {
  std::vector<uint8_t> p(static_cast<std::size_t>(width) * height);
  uint32_t seed = 12345;
  const int colours = 1 << bits;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Runs and gradients with some noise: long and short strings alike.
      int v = (x / 3 + y) % colours;
      if ((seed >> 16) % 5 == 0) v = static_cast<int>((seed >> 8) % colours);
      p[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  return p;
}

namespace {

ColorMapObject* makeMap(int bits) {
  std::vector<GifColorType> colours(1u << bits);
  for (int i = 0; i < (1 << bits); ++i) {
    Rgb c = fixtureColour(i);
    colours[i] = {c.r, c.g, c.b};
  }
  return GifMakeMapObject(1 << bits, colours.data());
}

void putComment(GifFileType* gif, const std::string& text) {
  ASSERT_EQ(EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE), GIF_OK);
  for (std::size_t at = 0; at < text.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, text.size() - at);
    ASSERT_EQ(EGifPutExtensionBlock(gif, static_cast<int>(n), text.data() + at), GIF_OK);
  }
  ASSERT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
}

// Row order in the file: the four interlace passes, or top to bottom.
std::vector<int> fileRowOrder(int height, bool interlace) {
  std::vector<int> rows;
  if (!interlace) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
  return rows;
}

}  // namespace

void writeGifFixture(const std::string& path, const GifRecipe& recipe) {
  if (recipe.globalBits == 0 && recipe.localBits == 0) {
    // giflib's encoder insists on a colour table: write one and cut it out.
    GifRecipe withTable = recipe;
    withTable.globalBits = 8;
    if (withTable.pixels.empty()) withTable.pixels = patternPixels(recipe.width, recipe.height, 8);
    writeGifFixture(path, withTable);
    std::vector<uint8_t> bytes = readFile(path);
    bytes[10] &= 0x70;
    bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + 768);
    writeFile(path, bytes);
    return;
  }
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr) << "giflib error " << error;
  EGifSetGifVersion(gif, recipe.version == 89);
  ColorMapObject* global = recipe.globalBits ? makeMap(recipe.globalBits) : nullptr;
  ColorMapObject* local = recipe.localBits ? makeMap(recipe.localBits) : nullptr;
  int tableBits = recipe.localBits ? recipe.localBits : recipe.globalBits ? recipe.globalBits : 8;
  std::vector<uint8_t> pixels =
      recipe.pixels.empty() ? patternPixels(recipe.width, recipe.height, tableBits) : recipe.pixels;
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(recipe.width) * recipe.height);

  ASSERT_EQ(
      EGifPutScreenDesc(gif, recipe.width + recipe.left, recipe.height + recipe.top, 8, 0, global),
      GIF_OK);
  for (const auto& c : recipe.commentsBefore) putComment(gif, c);
  ASSERT_EQ(EGifPutImageDesc(gif, recipe.left, recipe.top, recipe.width, recipe.height,
                             recipe.interlace, local),
            GIF_OK);
  for (int y : fileRowOrder(recipe.height, recipe.interlace))
    ASSERT_EQ(
        EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * recipe.width, recipe.width),
        GIF_OK);
  for (const auto& c : recipe.commentsAfter) putComment(gif, c);
  if (recipe.secondImage) {
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr), GIF_OK);
    GifPixelType one = 0;
    ASSERT_EQ(EGifPutLine(gif, &one, 1), GIF_OK);
  }
  for (const auto& c : recipe.commentsAtEnd) putComment(gif, c);
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
}

namespace {

// One extension through giflib's record reader; a comment's sub-blocks are
// joined into *comment.
bool readExtension(GifFileType* gif, std::optional<std::string>* comment) {
  int label = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return false;
  std::string text;
  while (block != nullptr) {
    text.append(reinterpret_cast<const char*>(block + 1), block[0]);
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  if (label == COMMENT_EXT_FUNC_CODE) *comment = text;
  return true;
}

}  // namespace

Decoded decodeWithGiflib(const std::string& path) {
  // Record by record rather than DGifSlurp, which trips over a comment
  // extension without sub-blocks.
  Decoded d;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  char sig[7] = {};
  if (f == nullptr) return d;
  bool haveSig = std::fread(sig, 1, 6, f) == 6;
  std::fclose(f);
  if (!haveSig) return d;
  d.signature = sig;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return d;
  std::optional<std::string> before, after;
  bool imageDone = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif, imageDone ? &after : &before)) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE && !imageDone) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      d.width = gif->Image.Width;
      d.height = gif->Image.Height;
      const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
      if (map != nullptr)
        for (int i = 0; i < map->ColorCount; ++i)
          d.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
      d.pixels.assign(static_cast<std::size_t>(d.width) * d.height, 0);
      bool lines = true;
      for (int y : fileRowOrder(d.height, gif->Image.Interlace))
        if (DGifGetLine(gif, d.pixels.data() + static_cast<std::size_t>(y) * d.width, d.width) ==
            GIF_ERROR) {
          lines = false;
          break;
        }
      if (!lines) break;
      imageDone = d.ok = true;
    } else {
      break;
    }
  }
  d.comment = before ? before : after;
  DGifCloseFile(gif, &error);
  return d;
}

namespace {

// A strict GIF LZW decoder, independent of giflib and of our encoder.
std::string strictLzw(const std::vector<uint8_t>& data, int minCodeSize, std::size_t expected,
                      std::vector<uint8_t>& out) {
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  std::vector<uint8_t> stack;
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
  int width = minCodeSize + 1, avail = clear + 2, previous = -1;
  std::size_t bitPos = 0;
  const std::size_t totalBits = data.size() * 8;
  for (;;) {
    if (bitPos + width > totalBits) return "data ends without an end code";
    int code = 0;
    for (int b = 0; b < width; ++b, ++bitPos) code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    if (code == clear) {
      width = minCodeSize + 1;
      avail = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) {
      if (out.size() != expected) return "end code after " + std::to_string(out.size()) + " pixels";
      if ((bitPos + 7) / 8 != data.size()) return "bytes after the end code";
      return "";
    }
    if (code > avail || (code == avail && previous < 0)) return "code beyond the table";
    if (previous >= 0 && avail < 4096) {
      int base = code == avail ? previous : code;
      prefix[avail] = previous;
      suffix[avail] = first[base];
      first[avail] = first[previous];
      ++avail;
      if (avail == (1 << width) && width < 12) ++width;
    }
    stack.clear();
    for (int c = code; c >= 0; c = c >= clear ? prefix[c] : -1) stack.push_back(suffix[c]);
    out.insert(out.end(), stack.rbegin(), stack.rend());
    if (out.size() > expected) return "more pixels than the image holds";
    previous = code;
  }
}

}  // namespace

WrittenGif readWrittenGif(const std::string& path) {
  WrittenGif w;
  std::vector<uint8_t> f = readFile(path);
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return at + n <= f.size(); };
  if (!need(13 + 768 + 10 + 1)) return w.fault = "file too short", w;
  w.signature.assign(f.begin(), f.begin() + 6);
  if (w.signature != "GIF87a" && w.signature != "GIF89a") return w.fault = "signature", w;
  w.width = f[6] | f[7] << 8;
  w.height = f[8] | f[9] << 8;
  if (f[10] != 0xF7 || f[11] != 0 || f[12] != 0) return w.fault = "screen descriptor flags", w;
  for (int i = 0; i < 256; ++i) w.table.push_back({f[13 + 3 * i], f[14 + 3 * i], f[15 + 3 * i]});
  at = 781;
  const uint8_t desc[10] = {0x2C, 0, 0, 0, 0, f[6], f[7], f[8], f[9], 0};
  if (std::memcmp(&f[at], desc, 10) != 0) return w.fault = "image descriptor", w;
  at += 10;
  if (f[at++] != 8) return w.fault = "LZW code size", w;
  std::vector<uint8_t> data;
  for (;;) {
    if (!need(1)) return w.fault = "image data unterminated", w;
    int n = f[at++];
    if (n == 0) break;
    if (n > 254) return w.fault = "data sub-block over 254 bytes", w;
    if (!need(n)) return w.fault = "data sub-block cut", w;
    w.dataBlockSizes.push_back(n);
    data.insert(data.end(), f.begin() + at, f.begin() + at + n);
    at += n;
  }
  std::string lzw = strictLzw(data, 8, static_cast<std::size_t>(w.width) * w.height, w.pixels);
  if (!lzw.empty()) return w.fault = "LZW: " + lzw, w;
  if (need(2) && f[at] == 0x21 && f[at + 1] == 0xFE) {
    at += 2;
    std::string text;
    for (;;) {
      if (!need(1)) return w.fault = "comment unterminated", w;
      int n = f[at++];
      if (n == 0) break;
      if (!need(n)) return w.fault = "comment sub-block cut", w;
      text.append(f.begin() + at, f.begin() + at + n);
      at += n;
    }
    w.comment = text;
  }
  if (!need(1) || f[at] != 0x3B) return w.fault = "trailer", w;
  if (at + 1 != f.size()) return w.fault = "bytes after the trailer", w;
  return w;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void InScratchDir::SetUp() {
  home_ = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "kit_test_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  fs::current_path(dir_);
}

void InScratchDir::TearDown() {
  fs::current_path(home_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

fs::path corpusDir() {
  fs::path p = BREVIA_CORPUS_DIR;
  return fs::is_directory(p) ? fs::absolute(p) : fs::path();
}

std::vector<fs::path> gifsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}
