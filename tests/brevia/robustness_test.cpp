// Program tests of interrupts, colours on a terminal, and full or read-only
// directories. plica is the copying stand-in, so each failure is brevia's own,
// but where a typed Ctrl-C must reach the real plica too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "brevia/work_files.h"
#include "platform/files.h"
#include "program_helpers.h"

namespace {

class RobustnessTest : public ProgramTest {
 protected:
  void SetUp() override { UseStandIn(kCopyingPlica); }
};

// The text that follows at, with the colour sequences in between skipped.
std::string TextAfter(const std::string& out, size_t at) {
  while (at < out.size() && out[at] == '\x1b') {
    const size_t end = out.find('m', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out.substr(at, 40);
}

// The last colour sequence before at.
std::string SgrBefore(const std::string& out, size_t at) {
  const size_t start = out.rfind('\x1b', at);
  return start == std::string::npos ? "" : out.substr(start, out.find('m', start) + 1 - start);
}

TEST_F(RobustnessTest, CtrlCAtAQuestionDeletesTheWorkingFilesAndEndsBySigint) {
  Gif("n.gif");
  Gif("a.gif");
  WriteFile(work_ / "a.brv", "older a.brv");
  const uint64_t n = FileHash(work_ / "n.gif"), a = FileHash(work_ / "a.gif");
  run_.args = {"n.gif", "a.gif"};
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor("'a.brv' exists.")) << pty.output();
  // Stand-ins for working files a stage might hold at that moment.
  for (const char* name : {kBmpTemp, kStreamTemp, kResultsFile}) WriteFile(work_ / name, "work");
  for (const char* name : kWorkingFiles) ASSERT_TRUE(FileExists(work_ / name)) << name;
  ASSERT_TRUE(pty.SendKeys("\x03"));
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  ExpectNoWorkingFiles();
  EXPECT_EQ(ReadFile(work_ / "a.brv"), "older a.brv");
  EXPECT_EQ(FileHash(work_ / "n.gif"), n);
  EXPECT_EQ(FileHash(work_ / "a.gif"), a);
  const std::string reset = "\x1b[0m";
  EXPECT_EQ(outcome.out.compare(outcome.out.size() - reset.size(), reset.size(), reset), 0);
}

// How a Ctrl-C reaches a run that is handling a file, and what it meets.
struct InterruptCase {
  const char* name;
  // True: typed on the terminal, so the whole foreground group has it, plica
  // too; false: SIGINT sent to brevia alone, which is reading the GIF right
  // after the line it waited for.
  bool typed;
  // The real plica, which answers "2" when it has the interrupt; else the
  // copying stand-in.
  bool real_plica;
  int width, height;  // noise over 256 colours
  // Without /proc, where a result is written under a hidden name: typed
  // while brevia, held still, is writing the packed file under it.
  bool without_proc = false;
};

// Whether dir holds the hidden name of an unfinished result for target.
bool HoldsHiddenResult(const std::string& dir, const std::string& target) {
  const std::string suffix = platform::kTempSuffix;
  for (const std::string& name : NamesIn(dir))
    if (name.rfind("." + target + ".", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class CtrlCWhileAFileIsHandled : public RobustnessTest,
                                 public ::testing::WithParamInterface<InterruptCase> {
 protected:
  // What a run the interrupt ended, or came too late for, leaves.
  void Check(const InterruptCase& c, const Outcome& outcome, uint64_t before);
};

TEST_P(CtrlCWhileAFileIsHandled, LeavesNothingBehind) {
  const InterruptCase& c = GetParam();
#ifdef BREVIA_SANITIZED
  if (c.without_proc) GTEST_SKIP() << "the sanitizers need /proc";
#endif
  Gif("big.gif",
      {.width = c.width, .height = c.height, .globalBits = 8, .pattern = GifPattern::kNoise});
  const uint64_t before = FileHash(work_ / "big.gif");
  if (c.real_plica) {
    std::filesystem::copy_file(Installed().plica, bin_ / "plica",
                               std::filesystem::copy_options::overwrite_existing);
  }
  run_.args = {"big.gif"};
  run_.without_proc = c.without_proc;
  // A trial in which the packed file's hidden name went by unseen is made again.
  for (int trial = 0;; ++trial) {
    ChildRun pty(run_, ChildRun::Via::kTerminal);
    if (!pty.WaitFor("Compressing big.gif to big.brv...")) {
      const Outcome ended = pty.Finish();
      if (ended.status == kCannotHideProc) GTEST_SKIP() << "no mount namespace here";
      FAIL() << ended.out;
    }
    bool held = false;
    if (c.without_proc) {
      for (int polls = 0; polls < 40000 && !held; ++polls) {
        held = HoldsHiddenResult(work_.path(), "big.brv") && kill(pty.pid(), SIGSTOP) == 0;
        if (!held) usleep(100);
      }
      if (!held && trial < 4) {
        pty.Finish();
        for (const char* name : {"big.brv", "not.$$$"}) unlink((work_ / name).c_str());
        continue;
      }
      EXPECT_TRUE(held) << "the packed file's hidden name was never seen";
    }
    if (c.typed) {
      ASSERT_EQ(write(pty.master(), "\x03", 1), 1);
    } else {
      ASSERT_EQ(kill(pty.pid(), SIGINT), 0);
    }
    if (held) {
      // The interrupt is waiting for brevia as it goes on.
      usleep(20000);
      kill(pty.pid(), SIGCONT);
    }
    Check(c, pty.Finish(), before);
    if (c.without_proc && held) {
      EXPECT_FALSE(HoldsHiddenResult(work_.path(), "big.brv"));
      EXPECT_FALSE(FileExists(work_ / "big.brv"));
    }
    return;
  }
}

void CtrlCWhileAFileIsHandled::Check(const InterruptCase& c, const Outcome& outcome,
                                     uint64_t before) {
  // Whether brevia took the interrupt itself or plica had it and answered,
  // brevia ends by it; only a run the interrupt came too late for ends with 0.
  const bool finished = outcome.out.find("bytes saved") != std::string::npos;
  EXPECT_TRUE(outcome.status == 128 + SIGINT || (finished && outcome.status == 0))
      << outcome.status;
  ExpectNoWorkingFiles();
  EXPECT_EQ(FileHash(work_ / "big.gif"), before);
  // On a loaded machine the interrupt may land only after the whole run (the
  // noise shrinks by a quarter as a BMP): then the packed file is there and
  // whole. Whenever it is there, it must be the right one, never a part.
  if (outcome.out.find("bytes saved") != std::string::npos) {
    EXPECT_TRUE(FileExists(work_ / "big.brv")) << outcome.out;
  }
  if (!FileExists(work_ / "big.brv")) return;
  if (c.real_plica) {
    EXPECT_EQ(RestoresExactly(work_ / "big.brv", work_ / "big.gif"), "") << outcome.out;
  } else {
    TempDir scratch;
    ASSERT_TRUE(MakeCopiedPacked(scratch.path(), work_ / "big.gif", scratch / "big.brv"));
    EXPECT_TRUE(ReadFile(work_ / "big.brv") == ReadFile(scratch / "big.brv")) << outcome.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interrupts, CtrlCWhileAFileIsHandled,
    ::testing::Values(InterruptCase{"sent_to_brevia_during_the_conversion", false, false, 2000,
                                    1500},
                      InterruptCase{"typed_on_the_terminal", true, true, 1600, 1200},
                      InterruptCase{"typed_while_the_packed_file_is_written_without_proc", true,
                                    true, 3000, 2000, true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// A Ctrl-C that plica has from the terminal as it finishes (past the point
// where it still stops) is brevia's too: the run ends by it, never goes on to
// the next file, and reports nothing done.
TEST_F(RobustnessTest, CtrlCTypedAsPlicaFinishesStillEndsTheRun) {
  const std::string typed = bin_ / "typed";
  UseStandIn(std::string("[ \"$1\" = ") + BREVIA_ACCESS_WORD + " ] || exit 1\n" + "trap 'touch " +
             typed + "' INT\n" + "cp -- \"$3\" \"$4\" && echo 0 > " + kResultsFile + "\ntouch " +
             bin_ / "finishing" + "\nwhile [ ! -e " + typed + " ]; do sleep 0.01; done\nexit 0");
  Gif("a.gif");
  Gif("b.gif");
  run_.args = {"a.gif", "b.gif"};
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  for (int polls = 0; polls < 20000 && !FileExists(bin_ / "finishing"); ++polls) usleep(1000);
  ASSERT_TRUE(FileExists(bin_ / "finishing")) << pty.output();
  ASSERT_EQ(write(pty.master(), "\x03", 1), 1);
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.out;
  EXPECT_EQ(outcome.out.find("Compressing b.gif"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("saved"), std::string::npos) << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "a.brv"));
  ExpectNoWorkingFiles();
}

TEST_F(RobustnessTest, ColoursAndCursorAroundEachOutcome) {
  Gif("src.gif");
  for (const char* name : {"a.brv", "b.brv", "d.brv"})
    ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", name));
  Gif("c.gif");
  Gif("e.gif");
  WriteFile(work_ / "e.brv", "older");
  run_.args = {"a.brv", "c.gif", "b.brv", "d.brv", "e.gif"};
  std::vector<uint64_t> hashes;
  for (const std::string& name : run_.args) hashes.push_back(FileHash(work_ / name));
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor("'e.brv' exists.")) << pty.output();
  ASSERT_TRUE(pty.SendKeys("y"));
  const Outcome outcome = pty.Finish();
  ASSERT_EQ(outcome.status, 0);
  for (size_t i = 0; i < hashes.size(); ++i)
    EXPECT_EQ(FileHash(work_ / run_.args[i]), hashes[i]) << run_.args[i];
  const std::string& out = outcome.out;
  const std::string done = Sgr(14) + "100.00 %" + Sgr(3);
  const size_t first = out.find(done);
  ASSERT_NE(first, std::string::npos) << out;
  // A pack after a restore goes on on the same row, in cyan.
  EXPECT_EQ(TextAfter(out, first + done.size()).rfind("    Compressing c.gif to c.brv...", 0), 0u);
  const size_t compressing = out.find("    Compressing c.gif");
  EXPECT_EQ(SgrBefore(out, compressing), Sgr(3));
  EXPECT_NE(out.find(Sgr(4) + "No reduction achieved!\n\r" + Sgr(15)), std::string::npos);
  // A restore after a restore starts its own row.
  const size_t second = out.find(done, out.find("Decompressing b.brv"));
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(
      TextAfter(out, second + done.size()).rfind("\n\r    Decompressing d.brv to d.gif...", 0), 0u);
  // After the red question the pack line is white.
  const size_t question =
      out.find(Sgr(4) + "    'e.brv' exists.  Do you want to write over it(y,n,a)?\n\r" + Sgr(15));
  ASSERT_NE(question, std::string::npos);
  const size_t after_question = out.find("    Compressing e.gif", question);
  EXPECT_EQ(SgrBefore(out, after_question), Sgr(15));
  EXPECT_NE(out.find(Sgr(4) + "\n\rThe following files were not reduced:\n\n\r" + Sgr(15) + Sgr(4) +
                     "    c.gif\n\r"),
            std::string::npos);
}

TEST_F(RobustnessTest, FullDiskWhileBuildingThePayload) {
  // 64 x 48 over 16 colours: the BMP is 54 + 4 * 16 + 64 * 48 bytes.
  Gif("a.gif",
      {.version = 87, .width = 64, .height = 48, .globalBits = 4, .pattern = GifPattern::kBands});
  const uint64_t before = FileHash(work_ / "a.gif");
  run_.args = {"a.gif"};
  run_.file_size_limit = 54 + 4 * 16 + 64 * 48;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(
      outcome.out.find(
          "    Compressing a.gif to a.brv...\n\r    Couldn't write '$$$.$$': File too large.\n\r"),
      std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("saved"), std::string::npos);
  EXPECT_FALSE(FileExists(work_ / "a.brv"));
  EXPECT_EQ(FileHash(work_ / "a.gif"), before);
  ExpectNoWorkingFiles();
}

TEST_F(RobustnessTest, FullDiskWhileDescrambling) {
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "b.brv"));
  const uint64_t before = FileHash(work_ / "a.brv");
  struct stat info;
  ASSERT_EQ(stat((work_ / "a.brv").c_str(), &info), 0);
  run_.args = {"a.brv", "b.brv"};
  run_.file_size_limit = info.st_size - 1;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("    Decompressing a.brv to a.gif...\n\r    Couldn't write '$$$.$$': "
                             "File too large.\n\r"),
            std::string::npos)
      << outcome.out;
  // The run goes on with the next file.
  EXPECT_NE(outcome.out.find("    Decompressing b.brv to b.gif..."), std::string::npos);
  EXPECT_EQ(outcome.out.find("100.00 %"), std::string::npos);
  EXPECT_FALSE(FileExists(work_ / "a.gif"));
  EXPECT_EQ(FileHash(work_ / "a.brv"), before);
  ExpectNoWorkingFiles();
}

TEST_F(RobustnessTest, ReadOnlyDirectoryWritesNothingAndHarmsNoSource) {
  Gif("a.gif");
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "b.brv"));
  const uint64_t gif = FileHash(work_ / "a.gif"), brv = FileHash(work_ / "b.brv");
  ASSERT_EQ(chmod(work_.path().c_str(), 0555), 0);
  run_.args = {"a.gif", "b.brv"};
  run_.unprivileged = true;
  const Outcome outcome = RunPiped(run_);
  chmod(work_.path().c_str(), 0755);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out.find("saved"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("100.00 %"), std::string::npos);
  EXPECT_NE(outcome.out.find("    Decompressing b.brv to b.gif...\n\r    Couldn't write '$$$.$$': "
                             "Permission denied.\n\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "a.brv"));
  EXPECT_FALSE(FileExists(work_ / "b.gif"));
  EXPECT_EQ(FileHash(work_ / "a.gif"), gif);
  EXPECT_EQ(FileHash(work_ / "b.brv"), brv);
}

TEST_F(RobustnessTest, ReaderGoneFromStandardOutputStopsNoRunHalfway) {
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  run_.args = {"a.brv"};
  run_.output_closed = true;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(CompareRestored(ReadFirstImage(work_ / "src.gif"), ReadFirstImage(work_ / "a.gif")),
            "");
  ExpectNoWorkingFiles();
}

// The restored GIF of noise is larger than its BMP, so a file-size limit
// between the two fails the GIF's write alone. The reason is the write's, the
// GIF written over stays whole, and the run ends as for a failed plica run.
// The signal is not ignored here: brevia must do that itself.
// A restored GIF that cannot be written (here past a file-size limit) is
// named with the reason and keeps the older file; only a full disk would end
// the run, so the next packed file is restored.
TEST_F(RobustnessTest, FileSizeLimitWhileWritingTheRestoredGifKeepsTheOldOneAndGoesOn) {
  Gif("src.gif", {.width = 200, .height = 150, .pattern = GifPattern::kNoise});
  Gif("small.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "small.gif", "b.brv"));
  WriteFile(work_ / "a.gif", "older a.gif");
  const uint64_t brv = FileHash(work_ / "a.brv");
  run_.args = {"a.brv", "b.brv"};
  run_.input = "y";
  run_.file_size_limit = 54 + 4 * 256 + 200 * 150 + 1000;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("    Decompressing a.brv to a.gif...\n\r    Couldn't write 'a.gif': "
                             "File too large.\n\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("Decompressing b.brv to b.gif...100.00 %"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.err, "brevia: Couldn't write 'a.gif': File too large.\n");
  EXPECT_EQ(ReadFile(work_ / "a.gif"), "older a.gif");
  EXPECT_EQ(CompareRestored(ReadFirstImage(work_ / "small.gif"), ReadFirstImage(work_ / "b.gif")),
            "");
  EXPECT_EQ(FileHash(work_ / "a.brv"), brv);
  ExpectNoWorkingFiles();
}

TEST_F(RobustnessTest, FifoPlantedAsTheListOfFilesNotReducedDoesNotHoldTheRun) {
  Gif("a.gif");
  WriteScriptPlica(bin_.path(), std::string("mkfifo 'not.$$$'\n") + kCopyingPlica);
  run_.args = {"a.gif"};
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("No reduction achieved!\n\r\n\r    Couldn't write 'not.$$$': "),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("The following files were not reduced:"), std::string::npos)
      << outcome.out;
  ExpectNoWorkingFiles();
}

TEST_F(RobustnessTest, LinkPlantedAsTheListOfFilesNotReducedIsNotFollowed) {
  Gif("a.gif");
  WriteFile(work_ / "victim", "keep me\n");
  // Something else in the directory puts a link where the list will go.
  WriteScriptPlica(bin_.path(), std::string("ln -s victim 'not.$$$'\n") + kCopyingPlica);
  run_.args = {"a.gif"};
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(ReadFile(work_ / "victim"), "keep me\n");
  EXPECT_NE(outcome.out.find("No reduction achieved!\n\r\n\r    Couldn't write 'not.$$$': "),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find("keep me"), std::string::npos) << outcome.out;
  ExpectNoWorkingFiles();
}

// No room for the image ends the run at once with status 1 and without
// CleanUp: the list of files not reduced so far stays behind.
TEST_F(RobustnessTest, NoRoomForTheImageEndsTheRunWithoutCleanUp) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "address-space limits do not work under ASan";
#endif
  Gif("a.gif");
  Gif("c.gif");
  // 20000 x 20000 pixels, with data enough to hold them: the image store
  // needs 400 MB, more than the run may take.
  std::string big = std::string("GIF89a\x20\x4e\x20\x4e\x80\x00\x00", 13) +
                    std::string("\0\0\0\xff\xff\xff", 6) +
                    std::string("\x2c\0\0\0\0\x20\x4e\x20\x4e\x00\x02", 11);
  for (int block = 0; block < 520; ++block) big += '\xff' + std::string(255, '\0');
  big += std::string("\0\x3b", 2);
  WriteFile(work_ / "big.gif", big);
  run_.args = {"a.gif", "big.gif", "c.gif"};
  run_.env = {{"BREVIA_MAX_PIXELS", "400000000"}};
  run_.address_space_limit = 256L << 20;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 1);
  const std::string end =
      "    Compressing big.gif to big.brv...\n\r    Not enough disk space to work in.\n\r";
  ASSERT_GE(outcome.out.size(), end.size()) << outcome.out;
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - end.size()), end) << outcome.out;
  EXPECT_EQ(ReadFile(work_ / "not.$$$"), "a.gif\r\n");
  for (const char* name : {kBmpTemp, kStreamTemp, kResultsFile, "big.brv", "c.brv"})
    EXPECT_FALSE(FileExists(work_ / name)) << name;
}

// The same while restoring: the run ends with status 1 without CleanUp, so
// the BMP that found no room stays in "$$.$$$"; nothing else is left.
TEST_F(RobustnessTest, NoRoomForTheRestoredImageEndsTheRunWithoutCleanUp) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "address-space limits do not work under ASan";
#endif
  Gif("big.gif", SmoothGif(4000, 4000));
  // A 16 MB image cannot be had under a 16 MB address space.
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "big.gif", "big.brv"));
  ASSERT_EQ(unlink((work_ / "big.gif").c_str()), 0);
  run_.args = {"big.brv"};
  // The stand-in's packed file is the bare payload, no frames, so brevia's
  // bound on what its frames restore to means nothing here: lift it.
  run_.env = {{"BREVIA_MAX_PIXELS", "1000000000000"}};
  run_.address_space_limit = 16L << 20;
  const Outcome outcome = RunPiped(run_);
  EXPECT_EQ(outcome.status, 1);
  const std::string end =
      "\n\r    Decompressing big.brv to big.gif...\n\r    Not enough disk space to work in.\n\r";
  ASSERT_GE(outcome.out.size(), end.size()) << outcome.out;
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - end.size()), end) << outcome.out;
  EXPECT_TRUE(FileExists(work_ / kBmpTemp));
  for (const char* name : {kStreamTemp, kResultsFile, "big.gif"})
    EXPECT_FALSE(FileExists(work_ / name)) << name;
}

TEST_F(RobustnessTest, FoundFileThatCannotBeReadIsPassedOver) {
  Gif("locked.gif");
  Gif("open.gif");
  ASSERT_EQ(chmod((work_ / "locked.gif").c_str(), 0), 0);
  ASSERT_EQ(chmod((work_ / "open.gif").c_str(), 0644), 0);
  ASSERT_EQ(chmod(work_.path().c_str(), 0777), 0);
  run_.args = {"*.gif"};
  run_.unprivileged = true;
  const Outcome outcome = RunPiped(run_);
  chmod(work_.path().c_str(), 0755);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(
      outcome.out.find("\n\n\n\rCan't open 'locked.gif'.\n    Compressing open.gif to open.brv..."),
      std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "locked.brv"));
}

}  // namespace
