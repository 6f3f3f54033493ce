// Program tests of brevia's options: --help and --version end before
// start-up, an unknown "--" argument is refused on one line of standard
// error, and "--" ends the options.
#include "brevia/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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
      {{"-h"}, true},
      {{"--version"}, false},
      {{"-V"}, false},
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
    for (int i = 0; i < kOptionCount; ++i) {
      const Option& option = kOptions[i];
      const std::string names =
          option.short_name ? std::string(option.short_name) + ", " + option.name : option.name;
      EXPECT_TRUE(outcome.out.find("\n  " + names + " ") != std::string::npos ||
                  outcome.out.find("\n  " + names + "\n") != std::string::npos)
          << names;
    }
    for (const char* text :
         {"\n  --  ", "BREVIA ", "BREVIA_THREADS ", "BREVIA_MAX_PIXELS\n", "NO_COLOR ",
          "results.dat", "\nExit status:\n  0    ", "\n  2    the run reached its end"})
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(ReadFile(work_ / "a.gif"), "not touched");
}

// Their text is all they give: into a full standard output they fail.
TEST_F(Options, HelpAndVersionIntoAFullStandardOutputEndWithOne) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    ChildCommand run = run_;
    run.program = "/bin/sh";
    run.args = {"-c", "exec \"$0\" " + std::string(option) + " > /dev/full", Installed().brevia};
    const Outcome outcome = RunPiped(run);
    EXPECT_EQ(outcome.status, 1) << option;
    EXPECT_EQ(outcome.err, "brevia: cannot write to standard output: No space left on device\n")
        << option;
  }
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
  Gif("-h.gif");
  WriteFile(work_ / "q", "one letter");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string made, shown;
  } cases[] = {
      {{"--", "--x.gif"}, 0, "--x.brv", "Compressing --x.gif to --x.brv..."},
      // A file named as a short option is reached after "--".
      {{"--", "-h.gif"}, 0, "-h.brv", "Compressing -h.gif to -h.brv..."},
      {{"-r", "-y.gif"}, 1, "", ""},  // -r needs --beside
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

// Each option over the same few corpus GIFs (two kinds of GIF and an
// animation), laid out as a tree: tree/ and tree/sub/.
class OptionsOnCorpus : public ProgramTest {
 protected:
  void SetUp() override {
    const std::string corpus = BREVIA_CORPUS_DIR;
    if (!FileExists(corpus + "/" + kFiles[0])) GTEST_SKIP() << "no corpus at " << corpus;
    std::filesystem::create_directories(work_ / "tree/sub");
    std::filesystem::copy_file(corpus + "/" + kFiles[0], work_ / "tree/wine.gif");
    std::filesystem::copy_file(corpus + "/" + kFiles[1], work_ / "tree/sub/Lamp.GIF");
    std::filesystem::copy_file(corpus + "/" + kFiles[2], work_ / "tree/sub/anim.gif");
    std::filesystem::create_symlink(work_ / "tree", work_ / "tree/sub/loop");
  }
  static constexpr const char* kFiles[] = {"classic-wine-320x200-256c-nodither-87a.gif",
                                           "classic-lamp-640x480-gray256-il-89a.gif",
                                           "wuffs-animated-red-blue.gif"};
  // The plain packed files of wine.gif and Lamp.GIF, made here.
  void PackHere() {
    ASSERT_EQ(Brevia({"tree/wine.gif", "tree/sub/Lamp.GIF"}).status, 0);
    ASSERT_TRUE(FileExists(work_ / "wine.brv") && FileExists(work_ / "lamp.brv"));
  }
};

TEST_F(OptionsOnCorpus, ForceWritesOverWithoutAskingAndNoClobberKeeps) {
  PackHere();
  const std::string wine = ReadFile(work_ / "wine.brv");
  for (const char* name : {"wine.brv", "lamp.brv"}) WriteFile(work_ / name, "older");
  Outcome outcome = Brevia({"--no-clobber", "tree/wine.gif", "tree/sub/lamp.gif"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out.find("exists"), std::string::npos) << outcome.out;
  EXPECT_EQ(ReadFile(work_ / "wine.brv"), "older");
  EXPECT_EQ(ReadFile(work_ / "lamp.brv"), "older");
  // No input to answer from: --force asks nothing. The later option holds.
  outcome = Brevia({"--no-clobber", "--force", "tree/wine.gif", "tree/sub/lamp.gif"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out.find("exists"), std::string::npos) << outcome.out;
  EXPECT_EQ(ReadFile(work_ / "wine.brv"), wine);
  EXPECT_EQ(RestoresExactly(work_ / "lamp.brv", work_ / "tree/sub/Lamp.GIF"), "");
}

TEST_F(OptionsOnCorpus, TestChecksEachPackedFileAndWritesNothing) {
  PackHere();
  const std::string whole = ReadFile(work_ / "lamp.brv");
  WriteFile(work_ / "cut.brv", whole.substr(0, whole.size() - 100));
  const std::set<std::string> before = NamesIn(work_.path());
  Outcome outcome = Brevia({"--test", "wine.brv", "lamp.brv"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_NE(AfterBanner(outcome).find("\n\r    Testing wine.brv...OK\n\r    Testing lamp.brv...OK"),
            std::string::npos)
      << outcome.out;
  outcome = Brevia({"--test", "*.brv", "tree/wine.gif"});
  EXPECT_EQ(outcome.status, 2) << outcome.out;
  EXPECT_NE(outcome.out.find("Testing cut.brv...\n\r    'cut.brv': Invalid file format."),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.err.find("brevia: 'cut.brv': Invalid file format.\n"), std::string::npos);
  EXPECT_NE(outcome.err.find("'wine.gif' is no packed file"), std::string::npos) << outcome.err;
  EXPECT_EQ(NamesIn(work_.path()), before);
  ExpectNoWorkingFiles();
}

TEST_F(OptionsOnCorpus, ListShowsWhatEachPackedFileHolds) {
  PackHere();
  const Outcome outcome = Brevia({"--list", "*.brv"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  const long lamp = static_cast<long>(std::filesystem::file_size(work_ / "lamp.brv"));
  const long wine = static_cast<long>(std::filesystem::file_size(work_ / "wine.brv"));
  // The payload: the version byte, for a GIF89a the empty comment's zero,
  // and the BMP's header, 256-entry table and rows of four bytes' multiples.
  const long lamp_payload = 2 + 54 + 4 * 256 + 640L * 480;
  const long wine_payload = 1 + 54 + 4 * 256 + 320L * 200;
  EXPECT_NE(outcome.out.find("    lamp.brv: " + std::to_string(lamp) + " bytes, payload " +
                             std::to_string(lamp_payload) + "; 640x480, 256 colours, GIF89a\n\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("    wine.brv: " + std::to_string(wine) + " bytes, payload " +
                             std::to_string(wine_payload) + "; 320x200, 256 colours, GIF87a"),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "lamp.gif"));
}

TEST_F(OptionsOnCorpus, BesideWritesNextToEachSourceAndRecursiveWalksTheTree) {
  // Without -r a directory is no file; with it the tree is walked, the link
  // back up not followed, and each result lands beside its source.
  Outcome outcome = Brevia({"--beside", "tree"});
  EXPECT_EQ(outcome.status, 2);
  outcome = Brevia({"--beside", "-r", "tree"});
  EXPECT_EQ(outcome.status, 2) << outcome.out;  // the animation is refused
  EXPECT_NE(outcome.err.find("'anim.gif': Can't handle multi-image GIF files."), std::string::npos)
      << outcome.err;
  EXPECT_EQ(NamesIn(work_ / "tree"), (std::set<std::string>{"sub", "wine.brv", "wine.gif"}));
  EXPECT_EQ(NamesIn(work_ / "tree/sub"),
            (std::set<std::string>{"Lamp.GIF", "anim.gif", "lamp.brv", "loop"}));
  EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"tree"}));
  EXPECT_EQ(RestoresExactly(work_ / "tree/sub/lamp.brv", work_ / "tree/sub/Lamp.GIF"), "");
  // Back the other way, beside the packed files, with the GIFs there kept.
  outcome = Brevia({"--beside", "--no-clobber", "tree/*.brv", "tree/sub/*.brv"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("Decompressing tree/sub/lamp.brv to tree/sub/lamp.gif..."),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(FileExists(work_ / "tree/sub/lamp.gif"));
}

}  // namespace
