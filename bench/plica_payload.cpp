// Writes a benchmark payload for plica: the first image of every GIF in a
// folder as an uncompressed 8-bit BMP, one after another, in name order.
//   plica_payload <gif folder> <output file>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bmp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plica_payload <gif folder> <output file>\n");
    return 2;
  }
  std::vector<std::filesystem::path> gifs;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.path().extension() == ".gif") gifs.push_back(entry.path());
  std::sort(gifs.begin(), gifs.end());
  std::ofstream out(argv[2], std::ios::binary);
  size_t images = 0, bytes = 0;
  for (const auto& gif : gifs) {
    const std::string bmp = BmpFromGif(gif.string());
    if (bmp.empty()) continue;
    out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
    ++images;
    bytes += bmp.size();
  }
  out.close();
  if (!out || images == 0) {
    std::fprintf(stderr, "plica_payload: no payload written\n");
    return 1;
  }
  std::printf("%zu BMPs, %zu bytes\n", images, bytes);
  return 0;
}
