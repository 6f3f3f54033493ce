// Program test: what each program makes durable. A result (the packed file,
// the restored GIF, plica's output when it is run by hand) is synced once
// before it takes its name and its directory once after; plica's output that
// brevia reads once and deletes is synced not at all. The syncs are counted by
// the fault shim (tests/faults), which fails nothing here.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plica/protocol.h"
#include "program_helpers.h"

namespace {

class Durability : public ProgramTest {
 protected:
  // The syncs ("program sync", "program directory-sync") of one run.
  std::map<std::string, long> Syncs(ChildCommand run,
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
    TempDir counts_dir;
    const std::string counts = counts_dir / "counts";
    run.env = std::move(env);
    run.env.emplace_back("LD_PRELOAD", FAULT_SHIM_PATH);
    run.env.emplace_back("BREVIA_FAULT_COUNTS", counts);
    const Outcome outcome = RunPiped(run);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    std::map<std::string, long> syncs;
    std::istringstream lines(ReadFile(counts));
    std::string program, kind;
    long count;
    while (lines >> program >> kind >> count)
      if (kind == "sync" || kind == "directory-sync") syncs[program + " " + kind] += count;
    return syncs;
  }
};

TEST_F(Durability, BreviaSyncsEachResultAndItsDirectoryOnceAndPlicasWorkingFileNever) {
  Gif("photo.gif");
  ChildCommand pack = run_;
  pack.args = {"photo.gif"};
  TempDir restored;
  ChildCommand restore = run_;
  restore.args = {work_ / "photo.brv"};
  restore.cwd = restored.path();
  const std::map<std::string, long> expected = {{"brevia sync", 2},
                                                {"brevia directory-sync", 1},
                                                {"plica sync", 0},
                                                {"plica directory-sync", 0}};
  EXPECT_EQ(Syncs(pack), expected) << "packing";
  EXPECT_EQ(Syncs(restore), expected) << "restoring";
  EXPECT_EQ(
      CompareRestored(ReadFirstImage(work_ / "photo.gif"), ReadFirstImage(restored / "photo.gif")),
      "");
}

TEST_F(Durability, PlicaByHandSyncsItsOutputAndItsDirectoryUnlessTheOutputIsAWorkingFile) {
  WriteFile(work_ / "in.bin", std::string(100000, 'a'));
  ChildCommand plica;
  plica.program = Installed().plica;
  plica.cwd = work_.path();
  plica.args = {BREVIA_ACCESS_WORD, plica::kModePlain, "in.bin", "out.pli"};
  EXPECT_EQ(Syncs(plica),
            (std::map<std::string, long>{{"plica sync", 2}, {"plica directory-sync", 1}}));
  // Only brevia's own word marks a working file; any other leaves a result.
  const std::pair<const char*, long> cases[] = {{plica::kWorkingFileValue, 0}, {"0", 2}, {"", 2}};
  for (const auto& [value, syncs] : cases) {
    EXPECT_EQ(Syncs(plica, {{plica::kWorkingFileVariable, value}})["plica sync"], syncs)
        << "'" << value << "'";
  }
  EXPECT_EQ(ReadFile(work_ / "results.dat"), "0\r\n");
}

}  // namespace
