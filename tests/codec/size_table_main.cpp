// Prints the size guard's table (size_table.h) for the corpus named on the
// command line, or the one the build was configured with.
#include <cstdio>

#include "size_table.h"

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : BREVIA_CORPUS_DIR;
  if (argc > 2 || !std::filesystem::is_directory(corpus)) {
    std::fprintf(stderr, "usage: size_table [corpus directory]\n");
    return 2;
  }
  const std::vector<SizeEntry> entries = MeasureSizes(corpus);
  if (entries.empty()) {
    std::fprintf(stderr, "size_table: no readable GIF in %s\n", corpus.c_str());
    return 1;
  }
  std::fputs(FormatSizes(entries).c_str(), stdout);
  return 0;
}
