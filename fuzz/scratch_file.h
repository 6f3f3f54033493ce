// The kit and the payload stages read files by name, so the fuzz targets hand
// each input over through files in a scratch directory of their own process.
#ifndef BREVIA_FUZZ_SCRATCH_FILE_H
#define BREVIA_FUZZ_SCRATCH_FILE_H

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A directory made with mkdtemp at first use, so that no file of another user
// can stand in the way of a scratch file; removed with what is in it when the
// process ends.
inline const std::string& ScratchDir() {
  struct Dir {
    std::string path;
    Dir() {
      char name[] = "/tmp/brevia-fuzz-XXXXXX";
      if (!mkdtemp(name)) std::abort();
      path = name;
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Dir dir;
  return dir.path;
}

// Writes the bytes to the scratch file named tag and returns its path, or an
// empty string when the file could not be written.
inline std::string WriteScratch(const char* tag, const uint8_t* data, std::size_t size) {
  const std::string name = ScratchDir() + "/" + tag;
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written ? name : std::string();
}

#endif
