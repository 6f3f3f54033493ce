// Runs a fuzz target over every file named on the command line (or every file
// in a named folder), so that seed corpora double as regression tests in
// builds without libFuzzer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::filesystem::path& file) {
  if (access(file.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = ReadBytes(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  int failures = 0, count = 0;
  for (int a = 1; a < argc; ++a) {
    std::filesystem::path p(argv[a]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) failures += replay(e.path()), ++count;
    } else {
      failures += replay(p), ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  // An emptied seed folder must not pass for a replay.
  return failures || count == 0 ? 1 : 0;
}
