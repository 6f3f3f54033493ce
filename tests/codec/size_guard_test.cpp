// The size guard: every row of the encoder table packs each set of the GIF
// corpus to exactly the bytes committed in sizes.csv, so that no change to an
// encoder moves a size unnoticed (a level's bytes are pinned by the format,
// an effort's only by this table); and the efforts keep their margins over
// level 3 in the committed table. A change meant to move a size writes the
// table anew (size_table.h says how).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "size_table.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// The committed table's bytes by set and row.
std::map<std::string, std::map<std::string, uint64_t>> committed_sizes() {
  std::map<std::string, std::map<std::string, uint64_t>> sizes;
  std::istringstream table(ReadFile(BREVIA_CODEC_SIZES));
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line == "set,encoder,bytes") continue;
    const size_t first = line.find(','), second = line.find(',', first + 1);
    sizes[line.substr(0, first)][line.substr(first + 1, second - first - 1)] =
        std::stoull(line.substr(second + 1));
  }
  return sizes;
}

TEST(SizeGuard, EveryEncoderPacksTheCorpusToTheCommittedSizes) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the efforts over the whole corpus take minutes under the sanitizers";
#endif
  const fs::path corpus = BREVIA_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::vector<SizeEntry> entries = MeasureSizes(corpus);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(FormatSizes(entries), ReadFile(BREVIA_CODEC_SIZES))
      << "if the change is meant: ./build/tests/codec/size_table > tests/codec/sizes.csv";
}

TEST(SizeGuard, TheCommittedTableHasEveryRowAndTheEffortsTheirMargins) {
  auto sizes = committed_sizes();
  ASSERT_TRUE(sizes.count("corpus"));
  for (auto& [set, rows] : sizes) {
    SCOPED_TRACE(set);
    for (const CxEncoder& row : kCxEncoders) EXPECT_GT(rows[row.name], 0u) << row.name;
    EXPECT_EQ(rows.size(), size_t{CX_ENCODERS});
    // The strong effort is never longer than level 3, block by block.
    EXPECT_LE(rows["best_strong"], rows["level3"]);
  }
  const double level3 = double(sizes["corpus"]["level3"]);
  EXPECT_LE(double(sizes["corpus"]["best_fast"]), 0.945 * level3);
  EXPECT_LE(double(sizes["corpus"]["best_strong"]), 0.93 * level3);
}

}  // namespace
