// plica on several workers: the same packed stream, the same restored file,
// the same answer and the same progress as the sequential loop, for every
// input and worker count; damage and interrupts while the workers are busy.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plica/framing.h"
#include "plica/pool.h"
#include "plica_helpers.h"
#include "tests/support/bmp.h"

namespace {

const std::string kWord = BREVIA_ACCESS_WORD;
const char* const kCounts[] = {"1", "2", "3", "8"};

RunOptions with_workers(const std::string& setting, bool terminal = false) {
  RunOptions options;
  options.terminal = terminal;
  options.environment = {{"BREVIA_THREADS", setting}};
  return options;
}

// Blocks that compress, blocks that are stored, and a short tail.
std::string mixed_blocks(size_t blocks, unsigned seed) {
  std::string input;
  for (size_t b = 0; b < blocks; ++b)
    input += b % 3 == 1 ? RandomBytes(63000, seed + b) : wordy_bytes(63000, seed + b);
  return input + wordy_bytes(777, seed);
}

std::string frame(uint16_t length, const std::string& block) {
  std::string bytes{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  return bytes + block;
}

// The inputs by name, so that each runs as a test of its own: the made ones,
// then the BMP of every corpus GIF.
const char* const kMadeInputs[] = {"empty", "one byte", "exactly one block",
                                   "one block and one byte", "many blocks, stored and compressed"};

std::vector<std::string> input_names() {
  std::vector<std::string> names(std::begin(kMadeInputs), std::end(kMadeInputs));
  const fs::path corpus = BREVIA_CORPUS_DIR;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(corpus, missing))
    if (entry.path().extension() == ".gif") names.push_back(entry.path().filename());
  std::sort(names.begin() + std::size(kMadeInputs), names.end());
  return names;
}

std::string input_bytes(const std::string& name) {
  if (name == "empty") return "";
  if (name == "one byte") return "B";
  if (name == "exactly one block") return wordy_bytes(63000, 1);
  if (name == "one block and one byte") return wordy_bytes(63001, 2);
  if (name == "many blocks, stored and compressed") return mixed_blocks(20, 3);
  return BmpFromGif((fs::path(BREVIA_CORPUS_DIR) / name).string());
}

// With the setting, dir/in packs to stream (what one worker made of it) and
// dir/sequential, which holds stream, restores to input, each answering 0.
void expect_sequential_results(const TempDir& dir, const std::string& input,
                               const std::string& stream, const std::string& setting) {
  PlicaRun pack = run_plica(dir.path(), {kWord, "i", "in", "packed"}, with_workers(setting));
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.results, "0\r\n");
  EXPECT_EQ(pack.shown, "");
  EXPECT_TRUE(ReadFile(dir / "packed") == stream);
  PlicaRun restore =
      run_plica(dir.path(), {kWord, "x", "sequential", "out"}, with_workers(setting));
  EXPECT_EQ(restore.status, 0);
  EXPECT_EQ(restore.results, "0\r\n");
  EXPECT_TRUE(ReadFile(dir / "out") == input);
}

class PlicaWorkerCounts : public testing::TestWithParam<std::string> {};

TEST_P(PlicaWorkerCounts, EveryCountWritesTheSequentialStreamAndRestoresIt) {
  const std::string input = input_bytes(GetParam());
  if (input.empty() && GetParam() != "empty") GTEST_SKIP() << "giflib cannot read it";
  TempDir dir;
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "sequential"}, with_workers("1")).status, 0);
  const std::string stream = ReadFile(dir / "sequential");
  for (const char* count : kCounts) {
    SCOPED_TRACE(std::string("BREVIA_THREADS=") + count);
    expect_sequential_results(dir, input, stream, count);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlicaWorkerCounts, testing::ValuesIn(input_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(PlicaWorkers, ProgressIsTheSequentialOne) {
  TempDir dir;
  WriteFile(dir / "in", mixed_blocks(12, 4));
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
  for (const char* mode : {"i", "x"}) {
    SCOPED_TRACE(mode);
    const char* input = *mode == 'i' ? "in" : "packed";
    const std::string shown =
        run_plica(dir.path(), {kWord, mode, input, "out"}, with_workers("1", true)).shown;
    ASSERT_NE(shown.find("\b\b\b\b\b\b\b\b"), std::string::npos) << shown;
    for (const char* count : {"2", "8"})
      EXPECT_EQ(run_plica(dir.path(), {kWord, mode, input, "out"}, with_workers(count, true)).shown,
                shown)
          << count;
  }
}

TEST(PlicaWorkers, SettingsThatAreNoPositiveNumberOrTooLargeStillGiveTheSameStream) {
  TempDir dir;
  const std::string input = mixed_blocks(5, 5);
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "sequential"}, with_workers("1")).status, 0);
  const std::string stream = ReadFile(dir / "sequential");
  // 1000 and 64 are more workers than the input has blocks.
  for (const char* setting : {"0", "-3", "x", "1000", "64", "", "2x", " 2"}) {
    SCOPED_TRACE(std::string("BREVIA_THREADS='") + setting + "'");
    expect_sequential_results(dir, input, stream, setting);
  }
}

TEST(PlicaWorkers, RequestedCount) {
  struct Case {
    const char* setting;
    size_t cores;
    size_t workers;
  };
  const Case cases[] = {
      {nullptr, 15, 8}, {nullptr, 2, 2},  {nullptr, 0, 1}, {"", 4, 4},
      {"0", 4, 4},      {"-3", 4, 4},     {"x", 4, 4},     {"2x", 4, 4},
      {" 2", 4, 4},     {"+2", 4, 4},     {"1", 15, 1},    {"3", 1, 3},
      {"12", 15, 12},   {"1000", 15, 64}, {"64", 2, 64},   {"99999999999999999999999", 2, 64},
      {"007", 2, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plica::requested_workers(c.setting, c.cores), c.workers)
        << (c.setting ? c.setting : "(unset)") << " on " << c.cores << " cores";
  EXPECT_GE(plica::usable_cores(), 1u);
}

// A stream of 20 frames with the one at `at` made foreign: its first byte
// names method 1, which nothing packs.
std::string damaged_at(const std::string& stream, size_t at) {
  std::vector<Frame> frames;
  EXPECT_TRUE(split_frames(stream, frames));
  std::string out;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::string block = frames[i].block;
    if (i == at) block[0] = '\x01';
    out += frame(frames[i].length, block);
  }
  return out;
}

TEST(PlicaWorkers, DamageAnywhereAnswersThreeAndLeavesNoOutput) {
  TempDir dir;
  WriteFile(dir / "in", mixed_blocks(19, 6));
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}, with_workers("1")).status, 0);
  const std::string stream = ReadFile(dir / "packed");
  std::vector<Frame> frames;
  ASSERT_TRUE(split_frames(stream, frames));
  ASSERT_EQ(frames.size(), 20u);
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"first frame", damaged_at(stream, 0)},
      {"middle frame", damaged_at(stream, 10)},
      {"last frame", damaged_at(stream, 19)},
      {"two frames", damaged_at(damaged_at(stream, 15), 3)},
      // Found by the counting pass, before any output exists.
      {"a cut last frame", stream.substr(0, stream.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "damaged", c.stream);
    PlicaRun run = run_plica(dir.path(), {kWord, "x", "damaged", "out"}, with_workers("8"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.results, "3\r\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// A read of the input that fails after some blocks (EIO, from the fault
// shim) answers "4 5" and leaves no output, with one worker and with workers
// reading ahead: a stream that lost its tail never passes for a whole one.
TEST(PlicaWorkers, InputThatFailsToReadAfterSomeBlocksAnswersFourWithItsErrno) {
  TempDir dir;
  WriteFile(dir / "in", mixed_blocks(12, 4));
  for (const char* count : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("BREVIA_THREADS=") + count);
    RunOptions counting = with_workers(count);
    counting.environment.insert(
        counting.environment.end(),
        {{"LD_PRELOAD", FAULT_SHIM_PATH}, {"BREVIA_FAULT_COUNTS", dir / "counts"}});
    unlink((dir / "counts").c_str());
    ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "out"}, counting).status, 0);
    std::istringstream lines(ReadFile(dir / "counts"));
    std::string program, kind;
    long count_of_reads = 0, calls = 0;
    while (lines >> program >> kind >> calls)
      if (program == "plica" && kind == "read") count_of_reads = calls;
    // Every block is a read; the last ones are the end of the input.
    ASSERT_GE(count_of_reads, 13);
    for (const long at : {count_of_reads / 2, count_of_reads - 3}) {
      SCOPED_TRACE("read " + std::to_string(at) + " of " + std::to_string(count_of_reads));
      unlink((dir / "out").c_str());
      RunOptions faulty = with_workers(count);
      faulty.environment.insert(faulty.environment.end(), {{"LD_PRELOAD", FAULT_SHIM_PATH},
                                                           {"BREVIA_FAULT_PROGRAM", "plica"},
                                                           {"BREVIA_FAULT_KIND", "read"},
                                                           {"BREVIA_FAULT_AT", std::to_string(at)},
                                                           {"BREVIA_FAULT_ERRNO", "5"}});
      const PlicaRun run = run_plica(dir.path(), {kWord, "i", "in", "out"}, faulty);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.results, "4 5\r\n");
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// Restoring writes the blocks of several frames at once: a file-size limit
// met anywhere in such a write, inside a block or between two, answers 4 with
// EFBIG and leaves no output; a limit of the whole file's size is met by no
// write. (The results file's line needs a few bytes of the limit too.)
TEST(PlicaWorkers, WriteThatFailsAnywhereWhileRestoringAnswersFourAndLeavesNoOutput) {
  TempDir dir;
  const std::string input = mixed_blocks(20, 11);
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}, with_workers("1")).status, 0);
  const long block = plica::kBlockSize;
  const long whole = static_cast<long>(input.size());
  for (const char* count : {"1", "2", "8"}) {
    for (const long limit : {100L, 5 * block + 123, 16 * block, 20 * block, whole - 1, whole}) {
      SCOPED_TRACE(std::string("BREVIA_THREADS=") + count + ", limit " + std::to_string(limit));
      RunOptions limited = with_workers(count);
      limited.file_size_limit = limit;
      const PlicaRun run = run_plica(dir.path(), {kWord, "x", "packed", "out"}, limited);
      if (limit == whole) {
        EXPECT_EQ(run.results, "0\r\n");
        EXPECT_TRUE(ReadFile(dir / "out") == input);
        fs::remove(dir / "out");
        continue;
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.results, "4 " + std::to_string(EFBIG) + "\r\n");
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

size_t threads_of(pid_t pid) {
  std::error_code ignored;
  size_t count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ignored), end;
       !ignored && it != end; it.increment(ignored))
    ++count;
  return count;
}

// Whether pid has a regular file open in dir, other than those named, that
// has grown: the output, which has no name of its own until it is complete.
// Files from elsewhere do not count: a test runner may pass on a log of its own.
bool writing_output(pid_t pid, const std::string& dir,
                    const std::vector<std::string>& other_files) {
  std::set<ino_t> others;
  for (const std::string& name : other_files) {
    struct stat facts;
    if (stat(name.c_str(), &facts) == 0) others.insert(facts.st_ino);
  }
  std::error_code ignored;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ignored), end;
       !ignored && it != end; it.increment(ignored)) {
    struct stat facts;
    std::error_code gone;
    if (stat(it->path().c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0 &&
        others.count(facts.st_ino) == 0 &&
        fs::read_symlink(it->path(), gone).string().rfind(dir + "/", 0) == 0)
      return true;
  }
  return false;
}

// Mode "b" on workers: each packs a block with its own work area, and the
// stream is the sequential one.
TEST(PlicaWorkers, BestModeWritesTheSequentialStream) {
  const std::string input = mixed_blocks(6, 9);
  TempDir dir;
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "b", "in", "sequential"}, with_workers("1")).results,
            "0\r\n");
  const std::string stream = ReadFile(dir / "sequential");
  for (const char* count : {"3", "8"}) {
    SCOPED_TRACE(std::string("BREVIA_THREADS=") + count);
    PlicaRun pack = run_plica(dir.path(), {kWord, "b", "in", "packed"}, with_workers(count));
    EXPECT_EQ(pack.results, "0\r\n");
    EXPECT_TRUE(ReadFile(dir / "packed") == stream);
  }
  ASSERT_EQ(run_plica(dir.path(), {kWord, "x", "packed", "out"}).results, "0\r\n");
  EXPECT_TRUE(ReadFile(dir / "out") == input);
}

TEST(PlicaWorkers, InterruptWhileEightWorkersAreBusy) {
  struct Case {
    int signal_number;
    const char* mode;
  };
  const std::string input = mixed_blocks(600, 7);  // 37.8 MB
  TempDir source;
  WriteFile(source / "in", input);
  ASSERT_EQ(run_plica(source.path(), {kWord, "i", "in", "packed"}).status, 0);
  for (const Case& c :
       {Case{SIGINT, "i"}, Case{SIGTERM, "x"}, Case{SIGHUP, "i"}, Case{SIGINT, "b"}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " in mode " + c.mode);
    // A loaded machine may keep the test from running until plica is past
    // the point where interrupts count; such a trial is made again.
    for (int attempt = 1;; ++attempt) {
      TempDir dir;
      const char* name = *c.mode == 'x' ? "packed" : "in";
      fs::copy_file(source / name, dir / name);
      ChildRun child(plica_command(dir.path(), {kWord, c.mode, name, "out"}, with_workers("8")),
                     ChildRun::Via::kPipes);
      ASSERT_GT(child.pid(), 0);
      // Busy: the eight workers run beside the writer (a sanitizer may add a
      // thread of its own), and the first frames are out.
      bool busy = false;
      for (int i = 0; i < 20000 && !busy; ++i) {
        busy = threads_of(child.pid()) >= 9 &&
               writing_output(child.pid(), dir.path(), {dir / name, dir / "results.dat"});
        if (!busy) usleep(200);
      }
      const bool taken = interrupt_while_stopped(child.pid(), c.signal_number, dir / name);
      const Outcome outcome = child.Finish();
      // A runtime that hands signals on late (ThreadSanitizer's) may let the
      // run get past the last point where an interrupt counts first: it then
      // ends whole, as it must, and the trial is made again too.
      const bool ended_whole = ReadFile(dir / "results.dat") == "0\r\n";
      if ((!taken || ended_whole) && attempt < 3) continue;
      EXPECT_TRUE(busy);
      EXPECT_TRUE(taken) << "plica held interrupts whenever it was stopped";
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(ReadFile(dir / "results.dat"), "2\r\n");
      EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{name, "results.dat"}));
      break;
    }
  }
}

// The smallest data limit that lets plica create its results file leaves no
// room for any worker's buffers; a little more leaves room for some but not
// for eight workers and their threads, and the run goes on with fewer.
TEST(PlicaWorkers, RoomForSomeWorkersOnlyRunsWithFewer) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  TempDir dir;
  const std::string input = mixed_blocks(10, 8);
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "sequential"}, with_workers("1")).status, 0);
  const std::string stream = ReadFile(dir / "sequential");
  auto run_with = [&](rlim_t limit) {
    fs::remove(dir / "results.dat");
    fs::remove(dir / "packed");
    RunOptions options = with_workers("8");
    options.data_limit = static_cast<long>(limit);
    return run_plica(dir.path(), {kWord, "i", "in", "packed"}, options);
  };
  rlim_t low = 16 << 10, high = 64 << 20;
  ASSERT_TRUE(run_with(high).has_results);
  while (high - low > 4096) {
    rlim_t middle = low + (high - low) / 2;
    (run_with(middle).has_results ? high : low) = middle;
  }
  EXPECT_EQ(run_with(high).results, "1\r\n");
  // One worker's buffers are about 250 KB, a worker thread's stack 512 KB.
  for (rlim_t more : {600u << 10, 1200u << 10, 3000u << 10}) {
    SCOPED_TRACE(more);
    PlicaRun run = run_with(high + more);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.results, "0\r\n");
    EXPECT_TRUE(ReadFile(dir / "packed") == stream);
  }
}

// Under the smallest data limit at which the sequential loop (one worker,
// the design's three buffers) packs or restores, the default of eight workers
// does too, with the same bytes, instead of answering 1: the pool falls back
// to fewer workers and at last to that loop. Mode "b" the same with its own
// work area; below that, it packs as mode "i" does (program_test.cpp).
TEST(PlicaWorkers, RoomForTheSequentialLoopOnlyStillRuns) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  TempDir dir;
  WriteFile(dir / "in", mixed_blocks(10, 10));
  auto run_with = [&](const std::string& mode, const char* input, const char* workers,
                      rlim_t limit) {
    fs::remove(dir / "results.dat");
    fs::remove(dir / "out");
    RunOptions options = with_workers(workers);
    if (limit != 0) options.data_limit = static_cast<long>(limit);
    return run_plica(dir.path(), {kWord, mode, input, "out"}, options);
  };
  for (const std::string mode : {"i", "b", "x"}) {
    SCOPED_TRACE("mode " + mode);
    const char* input = mode == "x" ? "packed" : "in";
    if (mode == "x") fs::copy_file(dir / "stream_i", dir / "packed");
    ASSERT_EQ(run_with(mode, input, "1", 0).results, "0\r\n");
    const std::string expected = ReadFile(dir / "out");
    if (mode != "x") fs::copy_file(dir / "out", dir / ("stream_" + mode));
    // The least room in which one worker makes this very output (mode "b"
    // below its own work area makes mode "i"'s).
    auto makes_it = [&](const char* workers, rlim_t limit) {
      return run_with(mode, input, workers, limit).results == "0\r\n" &&
             ReadFile(dir / "out") == expected;
    };
    rlim_t low = 16 << 10, high = 64 << 20;
    while (high - low > 4096) {
      rlim_t middle = low + (high - low) / 2;
      (makes_it("1", middle) ? high : low) = middle;
    }
    ASSERT_TRUE(makes_it("1", high));
    PlicaRun eight = run_with(mode, input, "8", high);
    EXPECT_EQ(eight.status, 0);
    EXPECT_EQ(eight.results, "0\r\n");
    EXPECT_TRUE(ReadFile(dir / "out") == expected);
  }
  EXPECT_FALSE(ReadFile(dir / "stream_i") == ReadFile(dir / "stream_b"));
}

// The pool driven directly on in-memory files, as the sanitizers see it in
// the test's own process: the same stream and outcome as the sequential loops.
TEST(PlicaPool, SameStreamAndOutcomeAsTheSequentialLoops) {
  const std::string input = mixed_blocks(30, 9);
  plica::Pool pool;
  auto pack = [&](size_t workers, std::string& stream) {
    EXPECT_EQ(pool.allocate(workers, plica::kTempBufferSize), workers);
    std::FILE* in = file_holding(input);
    std::FILE* out = MemoryFile();
    const plica::Outcome outcome = pool.pack(in, out, plica::kLevel3Packer, input.size(), nullptr,
                                             plica::blocks_of(input.size()));
    stream = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
    return outcome;
  };
  auto restore = [&](const std::string& stream, size_t workers, std::string& restored) {
    std::FILE* in = file_holding(stream);
    std::FILE* out = MemoryFile();
    plica::StreamCount count;
    plica::Outcome outcome = plica::count_frames(in, count);
    EXPECT_EQ(pool.allocate(workers, plica::kTempBufferSize), workers);
    if (outcome == plica::Outcome::done) outcome = pool.restore(in, out, count, nullptr);
    restored = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
    return outcome;
  };
  std::string stream;
  ASSERT_EQ(pack(1, stream), plica::Outcome::done);
  const std::string damaged = damaged_at(stream, 17);
  for (size_t workers : {2, 3, 8, 64}) {
    SCOPED_TRACE(workers);
    std::string again, restored;
    ASSERT_EQ(pack(workers, again), plica::Outcome::done);
    EXPECT_TRUE(again == stream);
    ASSERT_EQ(restore(stream, workers, restored), plica::Outcome::done);
    EXPECT_TRUE(restored == input);
    // The frames before the damage may be written; the caller removes them.
    EXPECT_EQ(restore(damaged, workers, restored), plica::Outcome::damaged);
    EXPECT_LE(restored.size(), 17 * 63000u);
  }
}

}  // namespace
