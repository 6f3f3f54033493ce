// The kit reads files by name, so its fuzz targets hand each input over
// through a scratch file of their own process, removed after each run.
#ifndef BREVIA_FUZZ_SCRATCH_FILE_H
#define BREVIA_FUZZ_SCRATCH_FILE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes the bytes to /tmp/brevia_fuzz_<tag>_<pid> and returns that name, or
// an empty string when the file could not be written.
inline std::string WriteScratch(const char* tag, const uint8_t* data, std::size_t size) {
  const std::string name =
      "/tmp/brevia_fuzz_" + std::string(tag) + "_" + std::to_string(static_cast<long>(::getpid()));
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written ? name : std::string();
}

#endif
