// Program tests of the start-up: memory test, syntax, where plica is found,
// the banner and the help menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "brevia/compressor.h"
#include "brevia/work_files.h"
#include "program_helpers.h"

namespace {

// The expected texts are compared byte for byte, so the line ends stay as brevia writes them,
// mostly "\n\r" with the line feed first. BREVIA_VERSION is joined to its neighbours as adjacent
// literals, which compiles only while the macro is a string literal.
const std::string kBanner = std::string(25, ' ') + "Brevia Version " BREVIA_VERSION "\n\r" +
                            std::string(21, ' ') + "Lossless shrinking of GIF images\n\n\n\r";
const std::string kSyntax =
    "Syntax is: brevia [? | {GIF file(s)} | {BRV file(s)}]\n\r\nbrevia ? for help.\n";
const std::string kNoPlica =
    "You are attempting to run this program without the accompanying\n\r"
    "\"plica.exe\" file.  Please copy it to the directory where Brevia.exe\n\r"
    "resides on your disk or define the environment variable BREVIA to\n\r"
    "point there.\n\r";
const std::string kNoMemory =
    "You don't have enough memory to run Brevia.  You need at least 350K.\n\r";
const std::string kMenu =
    "Welcome to Brevia!\n\n\r"
    "\n\n\rPlease choose the appropriate menu choice or hit <ESC> to quit.\n\n\n\r"
    "1. What is Brevia?\n\n\r"
    "2. Syntax of Brevia.\n\n\r"
    "3. Why is the original GIF file length different than the restored GIF\n\r"
    "   file length?\n\n\r"
    "4. Expected results.\n\r";
// Matches only a prompt that follows three line feeds and a carriage return. The prompt of help
// screen 4 stands at the end of a table row, so counting this text leaves that screen out.
const std::string kFooter = "\n\n\n\r                            Hit any key to continue.\n\r";

// Goes on one character after each match, not after its end, so overlapping matches count too:
// "aa" is found twice in "aaa". The texts counted here don't overlap themselves.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

using StartUp = ProgramTest;
using HelpMenu = ProgramTest;

// Together the cases fix the order of the checks. Without arguments the syntax text comes even
// when plica is absent, so arguments are checked before plica is looked for; with "?" and no plica
// the refusal comes, so plica is looked for before the menu is shown.
TEST_F(StartUp, RefusalsPrintTheirTextsExactly) {
  const std::string lone_brevia = InstallBreviaOnly(bin_.path());
  // An empty program means the brevia that the fixture has set in run_.
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"no argument", "", {}, kSyntax},
      {"no argument, no plica either", lone_brevia, {}, kSyntax},
      {"plica nowhere", lone_brevia, {"a.gif"}, kNoPlica},
      {"plica nowhere, help asked", lone_brevia, {"?"}, kNoPlica},
  };
  for (const Case& c : cases) {
    // Works on a copy, so that the program and arguments of one case don't reach the next through
    // run_.
    ChildCommand run = run_;
    if (!c.program.empty()) run.program = c.program;
    run.args = c.args;
    const Outcome outcome = RunPiped(run);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, c.out) << c.name;
  }
}

// Opening a FIFO for reading blocks until a writer opens it, and nobody writes here. A search that
// merely opened whatever is called plica would wait forever instead of printing the refusal.
TEST_F(StartUp, FifoInPlaceOfPlicaIsNoPlicaAndDoesNotHang) {
  run_.program = InstallBreviaOnly(bin_.path());
  ASSERT_EQ(mkfifo((bin_ / "plica").c_str(), 0644), 0);
  const Outcome outcome = Brevia({"a.gif"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kNoPlica);
}

// The variable names a directory that exists but is empty, so setting BREVIA is not enough: plica
// itself must be there. Asking with "?" shows that the menu does not come first.
TEST_F(StartUp, BreviaVariableNamingNoPlicaIsRefused) {
  TempDir empty;
  run_.program = InstallBreviaOnly(bin_.path());
  run_.env = {{"BREVIA", empty.path()}};
  const Outcome outcome = Brevia({"?"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kNoPlica);
}

// A plica that logs how it was started and answers 0 without output.
std::string LoggingPlica(const std::string& log) {
  // The log is appended to, so a second start would leave a second line and break an exact
  // comparison. $0 records the path plica was started by, which tells the installed copies apart.
  return "echo \"$0 $*\" >> '" + log + "'\necho 0 > " + kResultsFile;
}

// An install's libexec directory comes first, then beside brevia, then BREVIA.
TEST_F(StartUp, PlicaIsLookedForInLibexecBesideBreviaThenThroughBrevia) {
  TempDir elsewhere;
  enum Where { kLibexec, kBeside, kThroughBrevia };
  struct Case {
    const char* name;
    Where where;
  } cases[] = {
      {"in libexec, beside too", kLibexec},
      {"beside", kBeside},
      {"through BREVIA", kThroughBrevia},
  };
  // Each case also leaves a plica in the places that come later in the search. For kLibexec all
  // three places hold one, for kBeside the last two, for kThroughBrevia only the directory BREVIA
  // names, so the logged path proves precedence and not just that plica was found.
  for (const Case& c : cases) {
    // A new root for each case keeps a plica installed for an earlier case from being found in a
    // later one.
    TempDir root;
    const std::string bin = root / "bin";
    const std::string libexec = bin + "/" + kPlicaFromBin;
    std::filesystem::create_directories(libexec);
    const std::string log = work_ / "log";
    // work_ is shared by the cases and the script appends, so the line of the case before must go
    // first.
    unlink(log.c_str());
    run_.program = InstallBreviaOnly(bin);
    if (c.where == kLibexec) WriteScriptPlica(libexec, LoggingPlica(log));
    if (c.where != kThroughBrevia) WriteScriptPlica(bin, LoggingPlica(log));
    WriteScriptPlica(elsewhere.path(), LoggingPlica(log));
    run_.env = {{"BREVIA", elsewhere.path()}};
    WriteFile(work_ / "a.brv", "packed");
    const Outcome outcome = Brevia({"a.brv"});
    // The script answers 0 but unpacks nothing, so the file counts as failed and the run ends with
    // 2. The test is about which plica was started, not about a restored file.
    EXPECT_EQ(outcome.status, 2) << c.name << outcome.out;
    // With a start position of 0, rfind can match only at the very beginning, so this asks whether
    // the output starts with the banner. The same idiom is used in the tests below.
    EXPECT_EQ(outcome.out.rfind(kBanner, 0), 0u) << c.name;
    const std::string program = c.where == kLibexec  ? libexec + "/plica"
                                : c.where == kBeside ? bin + "/plica"
                                                     : elsewhere / "plica";
    // Equality with one whole line checks three things at once: the place plica was found in, the
    // arguments it got, and that it was started just once.
    EXPECT_EQ(ReadFile(log), program + " " + BREVIA_ACCESS_WORD + " x $$$.$$ $$.$$$\n") << c.name;
    EXPECT_EQ(ReadFile(work_ / "a.brv"), "packed");
  }
}

TEST_F(StartUp, TooLittleMemoryIsRefusedBeforeTheArgumentCheck) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "address-space limits do not work under ASan";
#else
  // Lower the address-space limit step by step from well above what brevia
  // needs: at some limit the memory test must refuse, before the syntax text
  // and before the help menu alike.
  auto outcome_at = [&](long limit) {
    ChildCommand run = run_;
    run.address_space_limit = limit;
    return RunPiped(run);
  };
  // Stops at the last limit that still gives the syntax text. If 10 MiB gives it and 9 MiB does
  // not, high goes from 11 to 10 MiB and stays there. This keeps the fine search below short.
  long high = 64L << 20;  // coarse steps down to where the syntax text stops
  while (high > (2L << 20) && outcome_at(high - (1L << 20)).out == kSyntax) high -= 1L << 20;
  long refused_at = -1;
  // Steps of 32 KiB over 2 MiB make at most 64 runs, and the first refusal ends them. The refusal
  // may show only in a narrow band of limits, which steps of 1 MiB could jump over.
  for (long limit = high; limit > high - (2L << 20) && refused_at < 0; limit -= 32 << 10) {
    const Outcome outcome = outcome_at(limit);
    if (outcome.out == kNoMemory) {
      EXPECT_EQ(outcome.status, 1);
      refused_at = limit;
    } else if (outcome.out == kSyntax) {
      EXPECT_EQ(outcome.status, 1);
    } else {
      // Leaves refused_at at -1 if no refusal was seen before, and the assertion after the loop
      // then fails.
      break;  // brevia can no longer start at all
    }
  }
  ASSERT_GT(refused_at, 0) << "no limit made the memory test refuse";
  // Below that, down to where brevia cannot start at all, it must go on
  // refusing: the less room, the surer the refusal.
  for (long limit = refused_at - (32 << 10); limit > refused_at - (2L << 20); limit -= 32 << 10) {
    const Outcome outcome = outcome_at(limit);
    if (outcome.out != kSyntax && outcome.out != kNoMemory) break;  // no longer starts
    // Only the two known texts get here, so this fails exactly when the syntax text comes back at
    // a limit lower than one already refused.
    EXPECT_EQ(outcome.out, kNoMemory) << "limit " << limit;
  }
  ChildCommand help = run_;
  help.args = {"?"};
  help.address_space_limit = refused_at;
  const Outcome outcome = RunPiped(help);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kNoMemory);
  // The options are read before the memory test.
  ChildCommand version = help;
  // The copy keeps the limit at which the menu was just refused, so a status of 0 here shows that
  // the option is answered without passing the memory test.
  version.args = {"--version"};
  const Outcome shown = RunPiped(version);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, std::string("brevia ") + BREVIA_VERSION + "\n");
#endif
}

TEST_F(HelpMenu, ScreensFootersAndEscapeWithoutTerminal) {
  WriteFile(work_ / "a.gif", "not touched");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
    // The menu is drawn once at the start and again after each key that is not escape or has led
    // to a screen and back. "x5" gives 1 + 2 = 3 menus; "1k2k3k4k" opens four screens, each left
    // with k, and gives 1 + 4 = 5, with 3 footers because screen 4 has its own prompt.
    size_t menus, footers;
    std::vector<std::string> shown;
  } cases[] = {
      {"escape at once", {"?"}, "\x1b", 1, 0, {}},
      {"end of input is escape", {"?"}, "", 1, 0, {}},
      {"later arguments ignored", {"?", "a.gif"}, "\x1b", 1, 0, {}},
      {"other keys redraw", {"?"}, "x5\x1b", 3, 0, {}},
      {"all screens",
       {"?"},
       "1k2k3k4k\x1b",
       5,
       3,
       {"Brevia is a program which compresses GIF files using lossless data\n\r",
        "Wildcards are OK.\n\r" + kFooter,
        "is restored intact with no loss of data.\n\r\n\rNOTE: Brevia can only handle 8 bit",
        // Screen 4's prompt stands right of the tenth row; the table goes on below.
        "   166,147|     0.80 %||    308,168|    10.71 %||    Hit any key to continue.\n\r"
        "   174,498|     3.00 %||    320,349|     5.45 %||\n\r",
        "   223,536|     6.53 %||    753,351|    12.63 %||\n\r" + kMenu}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args, c.keys);
    EXPECT_EQ(outcome.status, 0) << c.name;
    EXPECT_EQ(outcome.out.rfind(kBanner + kMenu, 0), 0u) << c.name;
    EXPECT_EQ(Count(outcome.out, kMenu), c.menus) << c.name;
    EXPECT_EQ(Count(outcome.out, kFooter), c.footers) << c.name;
    for (const std::string& text : c.shown)
      EXPECT_NE(outcome.out.find(text), std::string::npos) << c.name << text;
    // The size is compared first because the subtraction is unsigned and would wrap on an output
    // shorter than the menu.
    EXPECT_TRUE(outcome.out.size() >= kMenu.size() &&
                outcome.out.compare(outcome.out.size() - kMenu.size(), kMenu.size(), kMenu) == 0)
        << c.name << ": ESC ends right after the menu";
  }
  EXPECT_EQ(ReadFile(work_ / "a.gif"), "not touched");
}

TEST_F(HelpMenu, OnATerminalClearsColoursAndReadsKeysWithoutEcho) {
  run_.args = {"?"};
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor("4. Expected results.\n\r"));
  const std::string& out = pty.output();
  // The 25 spaces come before the background changes, so only the title itself stands on the
  // coloured ground.
  EXPECT_EQ(out.rfind("\x1b[2J\x1b[H" + std::string(25, ' ') + "\x1b[47m" + Sgr(1) +
                          "Brevia Version " BREVIA_VERSION "\n\r" + "\x1b[40m" + Sgr(14) +
                          std::string(21, ' '),
                      0),
            0u)
      << out;
  EXPECT_NE(out.find(Sgr(3) + "\x1b[2J\x1b[H" + kMenu), std::string::npos);
  // Taken before the key is sent, so that the wait and the searches see only what the key brought
  // about. Without a mark, the later wait for kMenu would be met at once by the menu already
  // shown.
  size_t mark = pty.output().size();
  ASSERT_TRUE(pty.SendKeys("3"));
  ASSERT_TRUE(pty.WaitFor(kFooter, mark));
  // No echo of the key: the screen is cleared right after the menu.
  const std::string screen = "\x1b[2J\x1b[HWhen restoring";
  // An echoed "3" would stand at mark, ahead of the clearing sequence, and make this comparison
  // fail.
  EXPECT_EQ(pty.output().compare(mark, screen.size(), screen), 0) << pty.output().substr(mark, 40);
  EXPECT_NE(pty.output().find(Sgr(15) + "\n\rNOTE:" + Sgr(3) + " Brevia", mark), std::string::npos);
  EXPECT_NE(pty.output().find(Sgr(143) + kFooter, mark), std::string::npos);
  mark = pty.output().size();
  ASSERT_TRUE(pty.SendKeys(" "));
  ASSERT_TRUE(pty.WaitFor(kMenu, mark));
  ASSERT_TRUE(pty.SendKeys("\x1b"));
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 0);
  const std::string end = Sgr(15) + "\x1b[0m";
  EXPECT_EQ(outcome.out.compare(outcome.out.size() - end.size(), end.size(), end), 0);
}

TEST_F(HelpMenu, ArrowKeyIsNotEscapeAndCtrlCEndsBySigint) {
  run_.args = {"?"};
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor(kMenu));
  size_t mark = pty.output().size();
  // An arrow key sends three bytes, the first of which is the same as the escape key's. Brevia
  // must tell the two apart, or the arrow would end the program.
  ASSERT_TRUE(pty.SendKeys("\x1b[A"));
  ASSERT_TRUE(pty.WaitFor(kMenu, mark)) << "an arrow key redraws the menu";
  ASSERT_TRUE(pty.SendKeys("\x03"));
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  // ControlC runs CleanUp, which turns the cyan of the menu white.
  EXPECT_EQ(outcome.out.substr(outcome.out.rfind("4. Expected results.\n\r")),
            "4. Expected results.\n\r" + Sgr(15) + "\x1b[0m");
}

TEST_F(StartUp, QuestionMarksOtherThanALoneFirstOneArePatterns) {
  WriteFile(work_ / "z", "one letter");
  WriteFile(work_ / "yz", "two letters");
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"??"}, "    File 'yz' must have an extension of 'gif'.\n\r"},
      {{"yz", "?"}, "    File 'z' must have an extension of 'gif'.\n\r"},
      {{"work-dir/?"}, "\n\r    Couldn't process 'work-dir/?'!\n\r"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out.find("Welcome to Brevia!"), std::string::npos);
    EXPECT_NE(outcome.out.find(c.shown), std::string::npos) << outcome.out;
  }
  // What the root directory holds differs between machines, so only the status and the absent menu
  // are checked, not the message.
  const Outcome outcome = Brevia({"/?"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out.find("Welcome to Brevia!"), std::string::npos);
}

}  // namespace

namespace {

// A setting start-up passes over is said once, in the manner of
// BREVIA_MAX_PIXELS; one plica takes says nothing.
TEST_F(StartUp, AnIgnoredThreadSettingIsSaidOnce) {
  Gif("a.gif", SmoothGif());
  struct Case {
    const char* setting;
    bool said;
  } cases[] = {{"x", true}, {"0", true}, {"-3", true}, {"2x", true}, {"4", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // A packed file left by the case before would make brevia ask whether to write over it.
    unlink((work_ / "a.brv").c_str());
    run_.env = {{"BREVIA_THREADS", c.setting}};
    const Outcome outcome = Brevia({"a.gif"});
    EXPECT_EQ(outcome.status, 0);
    const std::string said = std::string("BREVIA_THREADS='") + c.setting +
                             "' is no number of threads; plica takes the cores it may run on, "
                             "at most 8.\n\r";
    EXPECT_EQ(Count(outcome.out, said), c.said ? 1u : 0u) << outcome.out;
    EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  }
}

// BREVIA_MAX_PIXELS takes a whole number above 0 written as such, nothing
// else: a sign, a space, a tail or zero is reported and the default stays.
TEST_F(StartUp, PixelLimitSettingsThatAreNoNumberKeepTheDefault) {
  Gif("a.gif", SmoothGif());  // 64 x 48 = 3072 pixels
  // "+1000", " 1000" and "1000x" would refuse the 3072 pixels if they were read as 1000, so a
  // packed file proves that the default stayed. "3072" packs as well: a picture exactly at the
  // limit is allowed.
  struct Case {
    const char* setting;
    bool said;
    bool packed;  // false: refused as above the limit
  } cases[] = {{"-1", true, true},     {"+1000", true, true}, {" 1000", true, true},
               {"1000x", true, true},  {"0", true, true},     {"lots", true, true},
               {"1000", false, false}, {"3072", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.setting + "'");
    unlink((work_ / "a.brv").c_str());
    run_.env = {{"BREVIA_MAX_PIXELS", c.setting}};
    const Outcome outcome = Brevia({"a.gif"});
    const std::string said = std::string("BREVIA_MAX_PIXELS='") + c.setting +
                             "' is no number of pixels; the limit stays 268435456.\n\r";
    EXPECT_EQ(Count(outcome.out, said), c.said ? 1u : 0u) << outcome.out;
    EXPECT_EQ(FileExists(work_ / "a.brv"), c.packed) << outcome.out;
    if (!c.packed) {
      EXPECT_NE(outcome.out.find("'a.gif': 64x48 pixels, more than the limit of 1000 pixels."),
                std::string::npos)
          << outcome.out;
    }
  }
}

// On a terminal the help menu clears the screen: a start-up warning waits
// for a key first, so that it can be read.
TEST_F(HelpMenu, AStartUpWarningIsLeftToBeReadBeforeTheMenu) {
  run_.args = {"?"};
  run_.env = {{"BREVIA_MAX_PIXELS", "lots"}};
  ChildRun pty(run_, ChildRun::Via::kTerminal);
  ASSERT_TRUE(pty.WaitFor(kFooter)) << pty.output();
  const std::string shown = pty.output();
  const size_t warning = shown.find("BREVIA_MAX_PIXELS='lots' is no number of pixels");
  ASSERT_NE(warning, std::string::npos) << shown;
  // The search begins at the warning, so a clearing before it is allowed; one between it and the
  // prompt would wipe it off before it was read.
  EXPECT_EQ(shown.find("\x1b[2J", warning), std::string::npos) << shown;
  EXPECT_EQ(shown.find(kMenu), std::string::npos) << shown;
  const size_t mark = shown.size();
  ASSERT_TRUE(pty.SendKeys(" "));
  ASSERT_TRUE(pty.WaitFor(kMenu, mark));
  ASSERT_TRUE(pty.SendKeys("\x1b"));
  EXPECT_EQ(pty.Finish().status, 0);
}

// TERM=dumb, or no TERM: the terminal gets no colour and no clearing, only
// the texts.
TEST_F(StartUp, ADumbTerminalGetsNoEscapeSequence) {
  Gif("a.gif", SmoothGif());
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    unlink((work_ / "a.brv").c_str());
    run_.args = {"a.gif"};
    run_.env = {{"TERM", term}};
    // The run is on a real terminal, so the missing sequences come from TERM alone and not from
    // redirected output.
    ChildRun pty(run_, ChildRun::Via::kTerminal);
    const Outcome outcome = pty.Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind(kBanner, 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("bytes saved"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos) << outcome.out;
  }
}

}  // namespace
