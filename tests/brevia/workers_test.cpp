// brevia hands its environment on to plica, and plica's worker count changes
// no byte: every corpus GIF packs to the same .brv and restores to the same
// GIF with BREVIA_THREADS=1 (plica's sequential loop) as with its default.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_helpers.h"

namespace {

std::vector<std::string> names_ending(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(dir.c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WorkersTest : public ProgramTest {
 protected:
  // Packs the corpus into dir, then restores every .brv into dir/restored.
  void PackAndRestore(const std::string& dir, const std::string& threads) {
    ChildCommand run = run_;
    if (!threads.empty()) run.env.push_back({"BREVIA_THREADS", threads});
    run.cwd = dir;
    run.args = {std::string(BREVIA_CORPUS_DIR) + "/*.gif"};
    const Outcome packed = RunPiped(run);
    // The corpus holds files brevia refuses: each is a line on standard error.
    ASSERT_EQ(packed.status, packed.err.empty() ? 0 : 2) << packed.out;
    run.cwd = dir + "/restored";
    mkdir(run.cwd.c_str(), 0755);
    run.args = {dir + "/*.brv"};
    const Outcome restored = RunPiped(run);
    ASSERT_EQ(restored.status, 0) << restored.out;
  }
};

TEST_F(WorkersTest, OneWorkerAndTheDefaultGiveTheSameFiles) {
  if (names_ending(BREVIA_CORPUS_DIR, ".gif").empty())
    GTEST_SKIP() << "no corpus at " << BREVIA_CORPUS_DIR;
  TempDir sequential;
  chmod(sequential.path().c_str(), 0755);
  ASSERT_NO_FATAL_FAILURE(PackAndRestore(sequential.path(), "1"));
  ASSERT_NO_FATAL_FAILURE(PackAndRestore(work_.path(), ""));

  const std::vector<std::string> packed = names_ending(work_.path(), ".brv");
  EXPECT_GT(packed.size(), 10u);
  EXPECT_EQ(names_ending(sequential.path(), ".brv"), packed);
  for (const std::string& name : packed)
    EXPECT_TRUE(ReadFile(work_ / name) == ReadFile(sequential / name)) << name;
  const std::vector<std::string> gifs = names_ending(work_ / "restored", ".gif");
  EXPECT_EQ(gifs.size(), packed.size());
  EXPECT_EQ(names_ending(sequential / "restored", ".gif"), gifs);
  for (const std::string& name : gifs)
    EXPECT_TRUE(ReadFile(work_ / ("restored/" + name)) ==
                ReadFile(sequential / ("restored/" + name)))
        << name;
}

}  // namespace
