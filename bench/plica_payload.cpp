// Writes a benchmark payload for plica: the first image of every GIF in a
// folder as an uncompressed 8-bit BMP, one after another, in name order.
//   plica_payload <gif folder> <output file>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/bmp.h"
#include "tests/support/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plica_payload <gif folder> <output file>\n");
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  size_t images = 0, bytes = 0;
  for (const std::string& gif : GifsIn(argv[1])) {
    const std::string bmp = BmpFromGif(gif);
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
