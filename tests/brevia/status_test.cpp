// What a calling script sees: the exit status of a run, the failure lines on
// standard error as well as in the output, a Ctrl-C or SIGTERM that stops the
// shell loop brevia runs in, and a question that shows on the terminal when
// the output goes to a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_helpers.h"

namespace {

using StatusTest = ProgramTest;

// 0: every file done, left alone or kept as the user said; 2: the run
// reached its end, but a file failed, was refused or was passed over; 1:
// brevia stopped early.
TEST_F(StatusTest, EachKindOfRunEndsWithItsStatus) {
  Gif("good.gif");
  Gif("speck.gif", {.width = 2, .height = 2, .globalBits = 8, .pattern = GifPattern::kSpeck});
  Gif("anim.gif", {.secondImage = true});
  Gif("placed.gif", {.left = 1});
  Gif("kept.gif");
  WriteFile(work_ / "kept.brv", "older kept.brv");
  const std::string whole = ReadFile(work_ / "good.gif");
  WriteFile(work_ / "cut.gif", whole.substr(0, whole.size() / 2));
  WriteFile(work_ / "damaged.brv", "no packed stream");
  mkdir((work_ / "dir.gif").c_str(), 0755);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* failure;  // on standard error, when a file failed
  } cases[] = {
      {"packed", {"good.gif"}, "", 0, nullptr},
      {"not reduced", {"speck.gif"}, "", 0, nullptr},
      {"kept as answered", {"kept.gif"}, "n", 0, nullptr},
      {"no such file", {"good.gif", "missing.gif"}, "", 2, "Couldn't process 'missing.gif'!"},
      {"a directory", {"dir.gif"}, "", 2, "Couldn't process 'dir.gif'!"},
      {"a truncated GIF", {"cut.gif"}, "", 2, "'cut.gif': Invalid file format."},
      {"an animation", {"anim.gif"}, "", 2, "'anim.gif': Can't handle multi-image GIF files."},
      {"an image off 0,0",
       {"placed.gif"},
       "",
       2,
       "'placed.gif': Can't handle GIF files whose image is not at 0,0."},
      {"a damaged packed file", {"damaged.brv"}, "", 2, "'damaged.brv': Invalid file format."},
      {"no answer to the question",
       {"kept.gif"},
       "",
       2,
       "'kept.brv' exists and no answer came; it is not written over."},
      {"an unknown option", {"--nonsense", "good.gif"}, "", 1, nullptr},
      {"no pattern", {}, "", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((work_ / "good.brv").c_str());
    const Outcome outcome = Brevia(c.args, c.input);
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    if (c.failure) {
      EXPECT_NE(outcome.err.find(std::string("brevia: ") + c.failure + "\n"), std::string::npos)
          << outcome.err;
    } else if (c.status == 0) {
      EXPECT_EQ(outcome.err, "");
    }
  }
  EXPECT_EQ(ReadFile(work_ / "kept.brv"), "older kept.brv");
}

// A failure line goes to standard error once, also when standard error is
// where the output goes.
TEST_F(StatusTest, FailureLinesAreNotShownTwiceWhereOutputAndErrorsMeet) {
  ChildCommand run = run_;
  run.program = "/bin/sh";
  run.args = {"-c", "exec \"$0\" missing.gif 2>&1", run_.program};
  const Outcome outcome = RunPiped(run);
  EXPECT_EQ(outcome.status, 2);
  const std::string line = "Couldn't process 'missing.gif'!";
  const size_t first = outcome.out.find(line);
  ASSERT_NE(first, std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find(line, first + 1), std::string::npos) << outcome.out;
}

// A loop of brevia runs, on a terminal, with brevia waiting at a question
// in the first; "after" shows that the loop went on.
class ShellLoopTest : public ProgramTest {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) {
      Gif(std::string(name) + ".gif");
      WriteFile(work_ / (std::string(name) + ".brv"), "older");
    }
  }
  ChildCommand Loop(const std::string& after_each) {
    ChildCommand run = run_;
    run.program = "/bin/bash";
    run.args = {"-c",
                "for f in a b c; do \"$0\" \"$f.gif\"" + after_each + "; echo \"after $f\"; done",
                run_.program};
    return run;
  }
};

TEST_F(ShellLoopTest, CtrlCAtAQuestionStopsTheLoop) {
  ChildRun pty(Loop(""), ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor("'a.brv' exists.")) << pty.output();
  ASSERT_TRUE(pty.SendKeys("\x03"));
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  EXPECT_EQ(outcome.out.find("after a"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("b.gif"), std::string::npos) << outcome.out;
  for (const char* name : {"a.brv", "b.brv", "c.brv"}) EXPECT_EQ(ReadFile(work_ / name), "older");
}

TEST_F(ShellLoopTest, SigtermSentToBreviaStopsALoopThatChecksTheStatus) {
  // The loop stops on a status of 128 or more: a run ended by a signal.
  ChildRun pty(Loop("; s=$?; [ $s -lt 128 ] || exit $s"), ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor("'a.brv' exists.")) << pty.output();
  // brevia is the shell's child waiting for a key.
  const std::string children = ReadFile("/proc/" + std::to_string(pty.pid()) + "/task/" +
                                        std::to_string(pty.pid()) + "/children");
  const pid_t brevia = static_cast<pid_t>(std::stol(children));
  ASSERT_EQ(kill(brevia, SIGTERM), 0);
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
  EXPECT_EQ(outcome.out.find("after a"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("b.gif"), std::string::npos) << outcome.out;
}

// brevia '*.gif' > log: the question is in the log and on the terminal, and
// the answer typed there is taken.
TEST_F(StatusTest, QuestionOfARunWhoseOutputIsRedirectedShowsOnTheTerminal) {
  Gif("a.gif");
  WriteFile(work_ / "a.brv", "older");
  ChildCommand run = run_;
  run.program = "/bin/sh";
  run.args = {"-c", "exec \"$0\" a.gif > log", run_.program};
  ChildRun pty(run, ChildRun::Via::kTerminal);
  const std::string question = "    'a.brv' exists.  Do you want to write over it(y,n,a)?\n\r";
  ASSERT_TRUE(pty.WaitFor(question)) << pty.output();
  ASSERT_TRUE(pty.SendKeys("y"));
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  const std::string log = ReadFile(work_ / "log");
  EXPECT_NE(log.find(question + "    Compressing a.gif to a.brv..."), std::string::npos) << log;
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
}

}  // namespace
