// Injected I/O faults swept over one pack and one restore of a GIF89a with a
// comment. The shim (tests/faults) fails the Nth open, read, write, close,
// rename or sync of brevia or of plica with ENOSPC, EIO or EMFILE; for every
// N the run either reports success and its result restores exactly, or
// reports a failure and leaves no result: no new file, no partial file, no
// working file, an earlier file of the result's name as it was, and the
// source unchanged.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_helpers.h"

namespace {

const char* const kKinds[] = {"open", "read", "write", "close", "rename", "sync", "lock"};
const char* const kPrograms[] = {"brevia", "plica"};
const int kErrors[] = {ENOSPC, EIO, EMFILE};
// Runs at most per program and kind. The sweep is whole today (a few hundred
// runs, seconds); should a kind ever make more calls, they are sampled
// evenly, the first and the last always.
constexpr long kMostRunsPerKind = 400;

GifRecipe CommentedGif() {
  return {.version = 89,
          .width = 48,
          .height = 40,
          .globalBits = 6,
          .commentsBefore = {"a comment that must come back"},
          .pattern = GifPattern::kRuns};
}

class FaultSweepTest : public ProgramTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteGif(source_ / "a.gif", CommentedGif()));
    ChildCommand pack;
    pack.program = Installed().brevia;
    pack.cwd = source_.path();
    pack.args = {"a.gif"};
    ASSERT_EQ(RunPiped(pack).status, 0);
    ASSERT_EQ(RestoresExactly(source_ / "a.brv", source_ / "a.gif"), "");
  }

  // The directory as a run starts it: the source, and an older file of the
  // result's name when asked for.
  void Lay(bool packing, bool older_result) {
    for (const std::string& name : NamesIn(work_.path())) std::filesystem::remove_all(work_ / name);
    const std::string source = packing ? "a.gif" : "a.brv";
    std::filesystem::copy_file(source_ / source, work_ / source);
    if (older_result) WriteFile(work_ / (packing ? "a.brv" : "a.gif"), "older result");
  }

  ChildCommand Faulty(bool packing, const std::vector<std::pair<std::string, std::string>>& env) {
    ChildCommand run = run_;
    run.args = {packing ? "a.gif" : "a.brv"};
    run.input = "y";
    run.env = env;
    run.env.emplace_back("LD_PRELOAD", FAULT_SHIM_PATH);
    return run;
  }

  // How many calls of each kind each program makes in one clean run.
  std::map<std::string, long> CountCalls(bool packing) {
    Lay(packing, false);
    TempDir counts_dir;
    const std::string counts = counts_dir / "counts";
    const Outcome outcome = RunPiped(Faulty(packing, {{"BREVIA_FAULT_COUNTS", counts}}));
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    std::map<std::string, long> calls;
    std::istringstream lines(ReadFile(counts));
    std::string program, kind;
    long count;
    while (lines >> program >> kind >> count) calls[program + " " + kind] += count;
    return calls;
  }

  // One run with the Nth call failing; empty when it kept its promise.
  std::string RunWithFault(bool packing, const std::string& program, const std::string& kind,
                           long n) {
    const bool older = n % 2 == 1;
    Lay(packing, older);
    const std::string source = packing ? "a.gif" : "a.brv";
    const std::string result = packing ? "a.brv" : "a.gif";
    const int error = kErrors[n % 3];
    const Outcome outcome =
        RunPiped(Faulty(packing, {{"BREVIA_FAULT_PROGRAM", program},
                                  {"BREVIA_FAULT_KIND", kind},
                                  {"BREVIA_FAULT_AT", std::to_string(n)},
                                  {"BREVIA_FAULT_ERRNO", std::to_string(error)}}));
    const std::string what = program + " " + kind + " " + std::to_string(n) + " (" +
                             std::strerror(error) + (older ? ", over an older file" : "") + "): ";
    if (outcome.status < 0 || outcome.status > 2)
      return what + "status " + std::to_string(outcome.status);
    if (ReadFile(work_ / source) != ReadFile(source_ / source)) return what + "source changed";
    const std::set<std::string> names = NamesIn(work_.path());
    const bool succeeded =
        outcome.status == 0 &&
        outcome.out.find(packing ? "bytes saved" : "100.00 %") != std::string::npos;
    if (succeeded) {
      if (names != std::set<std::string>{source, result})
        return what + "files left: " + outcome.out;
      const std::string check = packing ? RestoresExactly(work_ / "a.brv", source_ / "a.gif")
                                        : CompareRestored(ReadFirstImage(source_ / "a.gif"),
                                                          ReadFirstImage(work_ / "a.gif"));
      return check.empty() ? "" : what + "reported success for a wrong result: " + check;
    }
    if (outcome.status == 0) return what + "a failed file ended the run with status 0";
    const std::set<std::string> before =
        older ? std::set<std::string>{source, result} : std::set<std::string>{source};
    if (names != before) {
      std::string listed;
      for (const std::string& name : names) listed += " " + name;
      return what + "failed, leaving" + listed + ": " + outcome.out;
    }
    if (older && ReadFile(work_ / result) != "older result") return what + "older result changed";
    return "";
  }

  void Sweep(bool packing) {
    const std::map<std::string, long> calls = CountCalls(packing);
    long runs = 0;
    for (const char* program : kPrograms) {
      for (const char* kind : kKinds) {
        const auto found = calls.find(std::string(program) + " " + kind);
        const long count = found == calls.end() ? 0 : found->second;
        const long step =
            count > kMostRunsPerKind ? (count + kMostRunsPerKind - 1) / kMostRunsPerKind : 1;
        for (long n = 1; n <= count; n = n == count ? n + 1 : std::min(n + step, count)) {
          EXPECT_EQ(RunWithFault(packing, program, kind, n), "");
          ++runs;
        }
      }
    }
    // Both programs open, read, write and close files in either direction,
    // and rename their output into place; brevia flushes its result and then
    // the directory first. (plica's output under brevia is a working file,
    // which it does not flush; by hand it does: PlicaByHandFlushesItsResult.)
    const auto made = [&calls](const std::string& program, const std::string& kind) {
      const auto found = calls.find(program + " " + kind);
      return found == calls.end() ? 0 : found->second;
    };
    for (const char* program : kPrograms)
      for (const char* kind : {"open", "read", "write", "close", "rename"})
        EXPECT_GT(made(program, kind), 0) << program << " " << kind;
    // The syncs counted include the directory's.
    EXPECT_GT(made("brevia", "sync"), made("brevia", "directory-sync"));
    EXPECT_GT(made("brevia", "directory-sync"), 0);
    EXPECT_GT(runs, 50);
  }

  TempDir source_;
};

// plica run by hand writes a result: flushed, renamed into place, and its
// directory flushed after.
TEST_F(FaultSweepTest, PlicaByHandFlushesItsResult) {
  WriteFile(work_ / "payload", PayloadOf(work_.path(), source_ / "a.gif"));
  const std::string counts = work_ / "counts";
  ChildCommand plica;
  plica.program = Installed().plica;
  plica.cwd = work_.path();
  plica.args = {BREVIA_ACCESS_WORD, "i", "payload", "packed"};
  plica.env = {{"LD_PRELOAD", FAULT_SHIM_PATH}, {"BREVIA_FAULT_COUNTS", counts}};
  ASSERT_EQ(RunPiped(plica).status, 0);
  std::map<std::string, long> calls;
  std::istringstream lines(ReadFile(counts));
  std::string program, kind;
  long count;
  while (lines >> program >> kind >> count) calls[program + " " + kind] += count;
  // The syncs counted include the directory's.
  EXPECT_GT(calls["plica sync"], calls["plica directory-sync"]);
  EXPECT_GT(calls["plica directory-sync"], 0);
  EXPECT_GT(calls["plica rename"], 0);
}

// A full disk reads the same wherever one of brevia's own writes meets it
// (the BMP, the payload, the packed file, the descrambled stream, the restored
// GIF): its one text, and the end of the run, since no later file would fit.
TEST_F(FaultSweepTest, FullDiskInAnyWriteOfBreviaIsReportedAsSuchAndEndsTheRun) {
  for (const bool packing : {true, false}) {
    const long writes = CountCalls(packing)["brevia write"];
    EXPECT_GT(writes, 2) << (packing ? "packing" : "restoring");
    for (long n = 1; n <= writes; ++n) {
      Lay(packing, false);
      const Outcome outcome =
          RunPiped(Faulty(packing, {{"BREVIA_FAULT_PROGRAM", "brevia"},
                                    {"BREVIA_FAULT_KIND", "write"},
                                    {"BREVIA_FAULT_AT", std::to_string(n)},
                                    {"BREVIA_FAULT_ERRNO", std::to_string(ENOSPC)}}));
      const std::string what = (packing ? "packing, write " : "restoring, write ") +
                               std::to_string(n) + ": " + AfterBanner(outcome);
      EXPECT_EQ(outcome.status, 1) << what;
      EXPECT_NE(outcome.out.find("\n\r    Not enough disk space to work in.\n\r"),
                std::string::npos)
          << what;
      ExpectNoWorkingFiles();
    }
  }
}

TEST_F(FaultSweepTest, EveryFaultWhilePackingFailsCleanlyOrGivesTheExactResult) { Sweep(true); }

TEST_F(FaultSweepTest, EveryFaultWhileRestoringFailsCleanlyOrGivesTheExactResult) { Sweep(false); }

}  // namespace
