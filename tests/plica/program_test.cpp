// plica as a program: its command line, results file, progress display,
// interrupts, memory and the files it is given.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "plica_helpers.h"

namespace {

const std::string kWord = BREVIA_ACCESS_WORD;
const std::string kBackspaces(8, '\b');
const std::string kYellow = "\x1b[25;93m";
const std::string kReset = "\x1b[0m";

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(PlicaCommandLine, RefusedLinesTouchNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {kWord, "i", "in"},
      {kWord, "i", "in", "out", "extra"},
      {"LUMEN", "i", "in", "out"},
      {kWord.substr(0, 4), "i", "in", "out"},
      {kWord + "x", "i", "in", "out"},
      {"", "i", "in", "out"},
  };
  for (bool earlier_results : {false, true}) {
    for (const auto& line : lines) {
      TempDir dir;
      WriteFile(dir / "in", "some input");
      if (earlier_results) WriteFile(dir / "results.dat", "7\r\n");
      PlicaRun run = run_plica(dir.path(), line);
      std::string shown_line;
      for (const auto& word : line) shown_line += "[" + word + "]";
      SCOPED_TRACE(shown_line);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.shown, "");
      EXPECT_EQ(run.has_results, earlier_results);
      if (earlier_results) {
        EXPECT_EQ(run.results, "7\r\n");
      }
      EXPECT_FALSE(fs::exists(dir / "out"));
      EXPECT_EQ(ReadFile(dir / "in"), "some input");
    }
  }
}

TEST(PlicaCommandLine, AccessWordIsFiveLowercaseLetters) {
  ASSERT_EQ(kWord.size(), 5u);
  for (char c : kWord) EXPECT_TRUE(c >= 'a' && c <= 'z') << kWord;
}

// A packed stream of stored frames with the given lengths L.
std::string stored_stream(const std::vector<uint16_t>& lengths) {
  std::string stream;
  for (uint16_t L : lengths) {
    stream.push_back(static_cast<char>(L & 0xFF));
    stream.push_back(static_cast<char>(L >> 8));
    stream.push_back('\0');
    stream += RandomBytes(L - 1u, L);
  }
  return stream;
}

std::string figure(const char* text) { return text + kBackspaces; }

TEST(PlicaProgress, OnATerminalInYellowAndNowhereElse) {
  struct Case {
    const char* name;
    std::string mode;
    std::string input;
    std::string on_terminal;
  };
  const Case cases[] = {
      {"packing 100000 bytes", "i", RandomBytes(100000, 7),
       kYellow + figure(" 63.00 %") + figure("100.00 %") + kReset},
      {"packing an empty file", "i", "", ""},
      {"restoring an empty stream", "x", "", ""},
      {"restoring one frame", "x", stored_stream({30000}), ""},
      {"restoring frames of 30000 and 20000", "x", stored_stream({30000, 20000}),
       kYellow + figure(" 60.00 %") + kReset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool terminal : {true, false}) {
      TempDir dir;
      WriteFile(dir / "in", c.input);
      RunOptions options;
      options.terminal = terminal;
      PlicaRun run = run_plica(dir.path(), {kWord, c.mode, "in", "out"}, options);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.results, "0\r\n");
      EXPECT_EQ(run.shown, terminal ? c.on_terminal : "") << (terminal ? "terminal" : "pipe");
      EXPECT_TRUE(fs::exists(dir / "out"));
    }
  }
}

TEST(PlicaFrameHeader, LengthIsLittleEndian) {
  // 299 bytes that do not compress are stored: L = 300 = 0x012C.
  TempDir dir;
  WriteFile(dir / "in", RandomBytes(299, 11));
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
  const std::string stored = ReadFile(dir / "packed");
  ASSERT_EQ(stored.size(), 302u);
  EXPECT_EQ(stored.substr(0, 3), std::string("\x2C\x01\x00", 3));

  // A block the codec compresses to exactly 300 bytes: random bytes followed
  // by a run, the prefix chosen until the compressed length hits 300.
  std::vector<uint8_t> work(63000), out(63300);
  std::string input;
  for (size_t prefix = 50; prefix < 400 && input.empty(); ++prefix) {
    for (size_t run = 1000; run < 1010 && input.empty(); ++run) {
      std::string candidate = RandomBytes(prefix, 5) + std::string(run, 'r');
      uint16_t L =
          CX_COMPRESS(3, out.data(), 63000, reinterpret_cast<const uint8_t*>(candidate.data()),
                      static_cast<uint16_t>(candidate.size()), work.data(), 63000);
      if (L == 300) input = candidate;
    }
  }
  ASSERT_FALSE(input.empty()) << "no input compresses to 300 bytes";
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
  const std::string compressed = ReadFile(dir / "packed");
  ASSERT_EQ(compressed.size(), 302u);
  EXPECT_EQ(compressed.substr(0, 2), "\x2C\x01");
  EXPECT_GE(compressed[2] & 7, 4);
}

// An earlier file of the output's name stays as it was, and nothing of the
// interrupted output is left under any name.
TEST(PlicaInterrupt, WhilePackingAnswersTwoAndLeavesNoOutput) {
  struct Case {
    int signal_number;
    bool terminal;
    std::string mode;
  };
  for (const Case& c : {Case{SIGINT, false, "i"}, Case{SIGTERM, false, "i"},
                        Case{SIGINT, true, "i"}, Case{SIGINT, false, "b"}}) {
    const int signal_number = c.signal_number;
    SCOPED_TRACE(std::string(strsignal(signal_number)) + (c.terminal ? " on a terminal" : "") +
                 ", mode " + c.mode);
    TempDir dir;
    WriteFile(dir / "in", wordy_bytes(24'000'000, 3));
    // One worker, so that a tenth of a second is well before the end (the
    // workers' own interrupt test is in workers_test.cpp).
    RunOptions sequential;
    sequential.environment = {{"BREVIA_THREADS", "1"}};
    // A loaded machine may keep the test from running until plica is past
    // the point where interrupts count; such a trial is made again.
    Outcome outcome;
    bool taken = false;
    for (int attempt = 1; !taken && attempt <= 3; ++attempt) {
      fs::remove(dir / "results.dat");
      WriteFile(dir / "out", "older out");
      ChildRun child(plica_command(dir.path(), {kWord, c.mode, "in", "out"}, sequential),
                     c.terminal ? ChildRun::Via::kTerminal : ChildRun::Via::kPipes);
      ASSERT_GT(child.pid(), 0);
      // Interrupt once plica is at work, well before the end: the results file
      // comes first, then a tenth of a second of packing.
      for (int i = 0; i < 5000 && !fs::exists(dir / "results.dat"); ++i) usleep(1000);
      usleep(100000);
      taken = interrupt_while_stopped(child.pid(), signal_number, dir / "in");
      outcome = child.Finish();
    }
    EXPECT_TRUE(taken) << "plica held interrupts whenever it was stopped";
    // The progress shown so far, then the terminal's attributes handed back.
    if (c.terminal) {
      const std::string& shown = outcome.out;
      EXPECT_EQ(shown.substr(0, kYellow.size()), kYellow);
      EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), kReset.size())), kReset);
    }
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(dir / "results.dat"), "2\r\n");
    EXPECT_EQ(ReadFile(dir / "out"), "older out");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in", "out", "results.dat"}));
  }
}

// Under a file-size limit the write fails with EFBIG instead of SIGXFSZ
// ending plica (the signal is not ignored here): the answer is 4 with the
// reason, and the earlier output stays whole.
TEST(PlicaFiles, FileSizeLimitAnswersFourAndKeepsTheEarlierOutput) {
  for (const std::string mode : {"i", "x"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    WriteFile(dir / "in", RandomBytes(200000, 4));
    ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
    WriteFile(dir / "out", "older out");
    RunOptions limited;
    limited.file_size_limit = 100000;
    PlicaRun run =
        run_plica(dir.path(), {kWord, mode, mode == "i" ? "in" : "packed", "out"}, limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.results, "4 " + std::to_string(EFBIG) + "\r\n");
    EXPECT_EQ(ReadFile(dir / "out"), "older out");
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in", "out", "packed", "results.dat"}));
  }
}

// A complete output takes the place of the earlier file in one step.
TEST(PlicaFiles, CompleteOutputReplacesTheEarlierFile) {
  TempDir dir;
  WriteFile(dir / "in", wordy_bytes(100000, 5));
  WriteFile(dir / "packed", "older packed");
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).results, "0\r\n");
  ASSERT_EQ(run_plica(dir.path(), {kWord, "x", "packed", "out"}).results, "0\r\n");
  EXPECT_EQ(ReadFile(dir / "out"), wordy_bytes(100000, 5));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in", "out", "packed", "results.dat"}));
}

// The smallest data limit under which plica gets as far as creating its
// results file: then no room is left for its buffers. (A data limit rather
// than an address-space one, so that the stack can still grow.)
TEST(PlicaMemory, NoRoomForTheBuffersAnswersOne) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  TempDir dir;
  // Text that mode "b" packs smaller than mode "i".
  WriteFile(dir / "in", wordy_bytes(100000, 5));
  auto run_with = [&](rlim_t limit, const std::string& mode = "i") {
    fs::remove(dir / "results.dat");
    fs::remove(dir / "out");
    RunOptions options;
    options.data_limit = static_cast<long>(limit);
    return run_plica(dir.path(), {kWord, mode, "in", "out"}, options);
  };
  rlim_t low = 16 << 10, high = 64 << 20;
  ASSERT_TRUE(run_with(high).has_results);
  while (high - low > 4096) {
    rlim_t middle = low + (high - low) / 2;
    (run_with(middle).has_results ? high : low) = middle;
  }
  PlicaRun tight = run_with(high);
  EXPECT_EQ(tight.status, 1);
  EXPECT_EQ(tight.results, "1\r\n");
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_EQ(tight.shown, "");
  // With the buffers' worth more, the same run completes.
  PlicaRun roomy = run_with(high + (1 << 20));
  EXPECT_EQ(roomy.status, 0);
  EXPECT_EQ(roomy.results, "0\r\n");
  const std::string plain = ReadFile(dir / "out");
  // Mode "b" needs its larger work area on top: without it, it packs as mode
  // "i" does, the same stream; with it, its own.
  PlicaRun best_tight = run_with(high + (1 << 20), "b");
  EXPECT_EQ(best_tight.status, 0);
  EXPECT_EQ(best_tight.results, "0\r\n");
  EXPECT_TRUE(ReadFile(dir / "out") == plain);
  PlicaRun best_roomy = run_with(high + (1 << 20) + 2 * CX_BEST_WORK_SIZE, "b");
  EXPECT_EQ(best_roomy.status, 0);
  EXPECT_EQ(best_roomy.results, "0\r\n");
  EXPECT_FALSE(ReadFile(dir / "out") == plain);
}

// A file that cannot be opened, read or written answers 4 with the errno
// that says why; an output that is the input itself is refused with 3.
TEST(PlicaFiles, UnusableInputOrOutputAnswersFourWithTheReason) {
  struct Case {
    const char* name;
    std::string mode;
    std::string input;  // file name in the directory
    std::string output;
    std::string left_output;  // what must be at the output's place afterwards ("-": nothing)
    int error;                // the errno after the 4; 0: the answer is 3
  };
  const Case cases[] = {
      {"missing input, packing", "i", "absent", "out", "-", ENOENT},
      {"missing input, restoring", "x", "absent", "out", "-", ENOENT},
      {"input is a directory", "i", "folder", "out", "-", EISDIR},
      // Only a regular file is read: nothing waits for a FIFO's writer, and
      // no device is read for ever, or taken for an empty stream.
      {"input is a FIFO nobody writes", "i", "fifo", "out", "-", ESPIPE},
      {"input is a FIFO, restoring", "x", "fifo", "out", "-", ESPIPE},
      {"input is an endless device", "i", "/dev/zero", "out", "-", ESPIPE},
      {"input is an empty device, restoring", "x", "/dev/null", "out", "-", ESPIPE},
      {"output in a missing directory", "i", "in", "no/such/out", "-", ENOENT},
      {"output is a directory", "i", "in", "folder", "folder", EISDIR},
      {"output is a symbolic link", "i", "in", "link", "link", ELOOP},
      {"output is the input", "i", "in", "in", "in", 0},
      {"output is the input, restoring", "x", "in", "in", "in", 0},
      {"full disk", "i", "in", "/dev/full", "/dev/full", ENOSPC},
      {"full disk, restoring", "x", "packed", "/dev/full", "/dev/full", ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in", wordy_bytes(70000, 1));
    WriteFile(dir / "victim", "keep");
    fs::create_directory(dir / "folder");
    fs::create_symlink("victim", dir / "link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    if (c.mode == "x") {
      ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
    }
    std::set<std::string> before = entries(dir.path());
    before.erase("results.dat");
    PlicaRun run = run_plica(dir.path(), {kWord, c.mode, c.input, c.output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.results, c.error == 0 ? "3\r\n" : "4 " + std::to_string(c.error) + "\r\n");
    // Nothing of the failed output under any name.
    std::set<std::string> after = entries(dir.path());
    after.erase("results.dat");
    EXPECT_EQ(after, before);
    EXPECT_EQ(run.shown, "");
    const fs::path output = c.output[0] == '/' ? fs::path(c.output) : fs::path(dir / c.output);
    EXPECT_EQ(fs::exists(fs::symlink_status(output)), c.left_output != "-");
    EXPECT_EQ(ReadFile(dir / "victim"), "keep");
    EXPECT_EQ(ReadFile(dir / "in"), wordy_bytes(70000, 1));
  }
}

}  // namespace
