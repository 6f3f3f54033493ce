// What the two A/B drivers (codec_ab.cpp, pixel_ab.cpp) share: the median of
// their rounds and the reading of the files they are given.
#ifndef BREVIA_BENCH_AB_DRIVER_H
#define BREVIA_BENCH_AB_DRIVER_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// The upper middle for an even count, as both drivers have always taken it.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The whole of the file at path after what bytes holds; false, with the
// reason printed, when it cannot be opened.
inline bool append_file(const char* path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  uint8_t chunk[1 << 16];
  while (const size_t got = std::fread(chunk, 1, sizeof chunk, file))
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

#endif
