// Program tests of brevia's options: --help and --version end before
// start-up, an unknown "--" argument is refused on one line of standard
// error, and "--" ends the options.
#include "brevia/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_helpers.h"

namespace {

class Options : public ProgramTest {};

const std::string kVersionLine = std::string("brevia ") + BREVIA_VERSION + "\n";

TEST_F(Options, HelpAndVersionShowTheirTextOnStandardOutputAndEndWithZero) {
  WriteFile(work_ / "a.gif", "not touched");
  struct Case {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"--help"}, true},
      {{"--version"}, false},
      {{"--version", "a.gif"}, false},  // the pattern is never looked at
      {{"--help", "--x"}, true},        // ends at the first option that ends
  };
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args);
    const std::string name = c.args[0] + " " + std::to_string(c.args.size());
    EXPECT_EQ(outcome.status, 0) << name;
    EXPECT_EQ(outcome.err, "") << name;
    if (!c.help) {
      EXPECT_EQ(outcome.out, kVersionLine) << name;
      continue;
    }
    EXPECT_EQ(outcome.out.rfind("Usage: brevia [OPTION]... [--] PATTERN...\n", 0), 0u) << name;
    for (int i = 0; i < kOptionCount; ++i)
      EXPECT_NE(outcome.out.find(std::string("  ") + kOptions[i].name + " "), std::string::npos)
          << kOptions[i].name;
    for (const char* text :
         {"\n  --  ", "BREVIA ", "BREVIA_THREADS ", "BREVIA_MAX_PIXELS\n", "NO_COLOR ",
          "results.dat", "\nExit status:\n  0    ", "\n  2    the run reached its end"})
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(ReadFile(work_ / "a.gif"), "not touched");
}

TEST_F(Options, UnknownOptionIsOneLineOnStandardErrorAndStatusOne) {
  WriteFile(work_ / "a.gif", "not touched");
  // Captured, the argument keeps its bytes, as names do.
  for (const std::string option :
       {"--x", "--HELP", "--help=all", "---", "--versio", "--\x1b]0;t\x07"}) {
    const Outcome outcome = Brevia({option, "a.gif"});
    EXPECT_EQ(outcome.status, 1) << option;
    EXPECT_EQ(outcome.out, "") << option;
    EXPECT_EQ(outcome.err,
              "brevia: unknown option '" + option + "'; 'brevia --help' lists the options\n");
  }
  EXPECT_EQ(ReadFile(work_ / "a.gif"), "not touched");
}

// On a terminal, where start-up would clear the screen and show the banner in
// colour: none of that happens before an option ends the program, and an
// unknown one is shown with its control characters as '?', as names are.
TEST_F(Options, EndingOptionsLeaveTheTerminalAlone) {
  const struct {
    std::string option;
    int status;
    std::string shown;
  } cases[] = {
      {"--help", 0, "Usage: brevia"},
      {"--version", 0, kVersionLine},
      {"--x", 1, "unknown option '--x';"},
      {"--\x1b[2J\x1b]0;title\x07\x9b"
       "1m",
       1, "unknown option '--?[2J?]0;title??1m';"},
  };
  for (const auto& c : cases) {
    ChildCommand run = run_;
    run.args = {c.option};
    ChildRun pty(run, ChildRun::Via::kTerminal);
    const Outcome outcome = pty.Finish();
    EXPECT_EQ(outcome.status, c.status) << c.option;
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos) << c.option << ": " << outcome.out;
    EXPECT_EQ(outcome.out.find("Brevia Version"), std::string::npos) << c.option;
    EXPECT_NE(outcome.out.find(c.shown), std::string::npos) << c.option << ": " << outcome.out;
  }
}

TEST_F(Options, DoubleDashEndsTheOptionsAndASingleDashIsAPattern) {
  Gif("--x.gif");
  Gif("-y.gif");
  WriteFile(work_ / "q", "one letter");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string made, shown;
  } cases[] = {
      {{"--", "--x.gif"}, 0, "--x.brv", "Compressing --x.gif to --x.brv..."},
      {{"-y.gif"}, 0, "-y.brv", "Compressing -y.gif to -y.brv..."},
      // After "--" a lone ? is a pattern, not the help menu.
      {{"--", "?"}, 2, "", "File 'q' must have an extension of 'gif'."},
      {{"--"}, 1, "", "Syntax is: brevia"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args);
    const std::string name = c.args.back();
    EXPECT_EQ(outcome.status, c.status) << name << outcome.out;
    EXPECT_NE(outcome.out.find(c.shown), std::string::npos) << name << outcome.out;
    EXPECT_EQ(outcome.out.find("Welcome to Brevia!"), std::string::npos) << name;
    if (!c.made.empty()) {
      EXPECT_TRUE(FileExists(work_ / c.made)) << name;
    }
  }
}

}  // namespace
