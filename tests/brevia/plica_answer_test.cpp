// Program tests of what brevia does with each answer of plica, and with no
// answer at all. Stand-in plicas give the answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "brevia/work_files.h"
#include "program_helpers.h"

namespace {

struct AnswerCase {
  const char* name;
  std::string plica;    // the stand-in's script
  std::string message;  // printed for the first file
  int status;
  bool goes_on;  // the second file is handled too
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class PlicaAnswerTest : public ProgramTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  void SetUp() override { UseStandIn(GetParam().plica); }
  void Check(const Outcome& outcome, const std::string& second) {
    const AnswerCase& c = GetParam();
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    EXPECT_NE(outcome.out.find(c.message), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(second) != std::string::npos, c.goes_on) << outcome.out;
    // A run that ends here prints nothing after the message (after a
    // Ctrl-Break in plica, nothing at all).
    if (!c.goes_on) {
      EXPECT_EQ(
          outcome.out.substr(outcome.out.size() - std::min(outcome.out.size(), c.message.size())),
          c.message);
    }
    ExpectNoWorkingFiles();
  }
};

TEST_P(PlicaAnswerTest, WhileRestoring) {
  WriteFile(work_ / "a.brv", "damaged stream");
  WriteFile(work_ / "b.brv", "another");
  run_.args = {"a.brv", "b.brv"};
  const Outcome outcome = RunPiped(run_);
  Check(outcome, "Decompressing b.brv to b.gif...");
  EXPECT_FALSE(FileExists(work_ / "a.gif"));
  EXPECT_EQ(ReadFile(work_ / "a.brv"), "damaged stream");
  EXPECT_EQ(ReadFile(work_ / "b.brv"), "another");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PlicaAnswerTest,
    ::testing::Values(
        // A damaged stream, or a file plica could not read or write: this file fails, the run goes
        // on.
        AnswerCase{"damaged", "echo 3 > results.dat", "\n\r    'a.brv': Invalid file format.\n\r",
                   2, true},
        AnswerCase{"no_memory", "echo 1 > results.dat",
                   "Not enough memory to run Brevia.  You need at least 350K free.\n\r", 1, false},
        // plica stopped by a Ctrl-C: brevia cleans up and ends by SIGINT too.
        AnswerCase{"ctrl_break", "echo 2 > results.dat", "\n\r    Decompressing a.brv to a.gif...",
                   128 + SIGINT, false},
        AnswerCase{"no_results_file", "exit 0",
                   "\n\r    plica ended without leaving its results file.\n\r", 1, false},
        AnswerCase{"results_not_a_number", "echo x > results.dat",
                   "\n\r    plica's results file holds no result.\n\r", 1, false},
        AnswerCase{"killed", "kill -9 $$", "\n\r    plica was killed before it finished.\n\r", 1,
                   false},
        AnswerCase{"refused_command_line", "exit 1",
                   "\n\r    plica ended without leaving its results file.\n\r", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

using PlicaAnswer = ProgramTest;

// A directory where plica's answer belongs is named as the cause, not
// taken for an answer without a number.
TEST_F(PlicaAnswer, ResultsFileThatIsADirectoryIsNamedAsSuch) {
  Gif("a.gif");
  const uint64_t before = FileHash(work_ / "a.gif");
  ASSERT_EQ(mkdir((work_ / kResultsFile).c_str(), 0755), 0);
  const Outcome outcome = Brevia({"a.gif"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("\n\r    plica's results file could not be read: Is a directory.\n\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "a.brv"));
  EXPECT_EQ(FileHash(work_ / "a.gif"), before);
}

TEST_F(PlicaAnswer, AnswerLeftByAnEarlierRunIsNotTaken) {
  UseStandIn("exit 0");
  WriteFile(work_ / kResultsFile, "0\r\n");
  WriteFile(work_ / "a.brv", "stream");
  const Outcome outcome = Brevia({"a.brv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("plica ended without leaving its results file"), std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / kResultsFile));
}

TEST_F(PlicaAnswer, PlicaThatCannotBeStartedIsNamed) {
  UseStandIn(std::string("echo 0 > ") + kResultsFile);
  chmod((bin_ / "plica").c_str(), 0644);
  WriteFile(work_ / "a.brv", "stream");
  const Outcome outcome = Brevia({"a.brv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("\n\r    plica could not be started as " + bin_ / "plica" + ".\n\r"),
            std::string::npos)
      << outcome.out;
  ExpectNoWorkingFiles();
}

TEST_F(PlicaAnswer, FailureWhilePackingEndsTheRun) {
  struct Case {
    std::string plica, message;
  } cases[] = {
      {"echo 3 > results.dat", "\n\r    plica could not pack 'a.gif': it refused its files.\n\r"},
      // A file plica could not read or write, with the reason it gave.
      {"echo 4 5 > results.dat", "\n\r    plica could not pack 'a.gif': Input/output error.\n\r"},
      {"echo 4 28 > results.dat", "\n\r    Not enough disk space to work in.\n\r"},
      {"kill -9 $$", "\n\r    plica was killed before it finished.\n\r"},
      {"echo 1 > results.dat",
       "Not enough memory to run Brevia.  You need at least 350K free.\n\r"},
  };
  for (const Case& c : cases) {
    TempDir bin, work;
    ChildCommand run;
    run.program = InstallBreviaOnly(bin.path());
    WriteScriptPlica(bin.path(), c.plica);
    run.cwd = work.path();
    ASSERT_TRUE(WriteGif(work / "a.gif", SmoothGif()));
    ASSERT_TRUE(WriteGif(work / "b.gif", SmoothGif()));
    const uint64_t before = FileHash(work / "a.gif");
    run.args = {"a.gif", "b.gif"};
    const Outcome outcome = RunPiped(run);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("    Compressing a.gif to a.brv..." + c.message), std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("b.gif"), std::string::npos);
    EXPECT_FALSE(FileExists(work / "a.brv"));
    EXPECT_EQ(FileHash(work / "a.gif"), before);
    for (const char* name : kWorkingFiles) EXPECT_FALSE(FileExists(work / name)) << name;
  }
}

}  // namespace

// The pixel coder's work area is far above the design's buffers: a plica
// without room for it is reported with what it takes, packing with --max and
// restoring a stream led by a method-3 frame (as every --max stream is).
TEST_F(PlicaAnswer, NoRoomForThePixelCoderSaysWhatItTakes) {
  const std::string message = "Not enough memory to run Brevia.  You need at least 8983K free.\n\r";
  UseStandIn("echo 1 > results.dat");
  Gif("a.gif");
  // A frame of 5 bytes whose block is of method 3; the byte at offset 1
  // carries the scrambling's 0x9E.
  WriteFile(work_ / "p.brv", std::string("\x05\x9e\x03\x01\x02\x03\x04", 7));
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"--max", "a.gif"}}, {{"p.brv"}}};
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args);
    EXPECT_EQ(outcome.status, 1) << c.args.back();
    EXPECT_NE(outcome.out.find(message), std::string::npos) << outcome.out;
    ExpectNoWorkingFiles();
  }
  EXPECT_FALSE(FileExists(work_ / "a.brv"));
  EXPECT_FALSE(FileExists(work_ / "p.gif"));
}
