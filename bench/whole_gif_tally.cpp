// For bench/whole_gif.sh: for each GIF named, its images and how many of them
// the whole-GIF payload carries as rows (their LZW data came back from rows
// and recipe), and the payload's size; "-" for a file that is no GIF.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "brevia/whole_gif.h"

int main(int argc, char** argv) {
  std::printf("file\timages\treproduced\tpayload\n");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> payload;
    WholeGifTally tally;
    if (!in.eof() && in.fail()) return 1;
    if (WholeGifPayload(file, uint64_t{1} << 32, payload, &tally) != kConvertDone) {
      std::printf("%s\t-\t-\t-\n", argv[i]);
      continue;
    }
    std::printf("%s\t%d\t%d\t%zu\n", argv[i], tally.images, tally.reproduced, payload.size());
  }
  return 0;
}
