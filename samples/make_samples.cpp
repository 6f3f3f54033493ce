// Renders the sample GIFs that the demo packs and restores. Every picture is
// drawn here from arithmetic alone, so the samples carry no outside material.
//
//   make_samples <directory>
#include <gif_lib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Sample {
  const char* name;
  bool version89;
  int width, height, colours;
  const char* comment;  // nullptr: none
  std::function<GifColorType(int)> palette;
  std::function<int(int, int)> pixel;
};

bool Write(const std::string& path, const Sample& s) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, s.version89);
  std::vector<GifColorType> colours(static_cast<size_t>(s.colours));
  for (int i = 0; i < s.colours; ++i) colours[i] = s.palette(i);
  int bits = 1;
  while ((1 << bits) < s.colours) ++bits;
  ColorMapObject* map = GifMakeMapObject(s.colours, colours.data());
  bool ok = map && EGifPutScreenDesc(gif, s.width, s.height, bits, 0, map) == GIF_OK;
  if (ok && s.comment) ok = EGifPutComment(gif, s.comment) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, s.width, s.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<size_t>(s.width));
  for (int y = 0; ok && y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) row[x] = static_cast<GifPixelType>(s.pixel(x, y));
    ok = EGifPutLine(gif, row.data(), s.width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) std::remove(path.c_str());
  if (ok) chmod(path.c_str(), 0644);
  return ok;
}

GifByteType Byte(double v) { return static_cast<GifByteType>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples <directory>\n");
    return 2;
  }
  const Sample samples[] = {
      // A sunset: sky bands from orange to violet above a sun disc and a sea.
      {"sunset-87a.gif", false, 320, 200, 32, nullptr,
       [](int i) {
         return GifColorType{Byte(255 - i * 5), Byte(120 + i * 3 - (i * i) / 8), Byte(60 + i * 6)};
       },
       [](int x, int y) {
         const double dx = x - 160, dy = y - 120;
         if (y > 140) return 24 + ((x / 9 + y / 3) % 8);  // the sea, in ripples
         if (dx * dx + dy * dy < 40 * 40) return 0;       // the sun
         return 1 + (y * 22) / 140;                       // the sky
       }},
      // Concentric rings around an off-centre point, with a comment.
      {"rings-89a-comment.gif", true, 256, 256, 64,
       "Concentric rings, rendered by brevia's sample generator.",
       [](int i) {
         return GifColorType{Byte(i * 4), Byte(128 + 127 * std::sin(i / 6.0)), Byte(255 - i * 4)};
       },
       [](int x, int y) {
         const double r = std::hypot(x - 100.0, y - 140.0);
         return static_cast<int>(r / 3) % 64;
       }},
      // A speck: an 8 by 8 image over 256 scattered colours. Its colour table
      // outweighs its pixels, so the packed form cannot be smaller.
      {"speck-89a.gif", true, 8, 8, 256, nullptr,
       [](int i) {
         uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
         h ^= h >> 13;
         h *= 0x5bd1e995u;
         return GifColorType{Byte(h & 255), Byte((h >> 8) & 255), Byte((h >> 16) & 255)};
       },
       [](int x, int y) { return (x * 37 + y * 91) % 256; }},
  };
  for (const Sample& s : samples) {
    const std::string path = std::string(argv[1]) + "/" + s.name;
    if (!Write(path, s)) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
