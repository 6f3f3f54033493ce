// Program tests of runs side by side, kills at random moments and signals
// sent to brevia alone: every result a run reports is checked by restoring it
// and comparing its pixels, palette and comment with its source.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program_helpers.h"

namespace {

const std::string kWaiting =
    "    Another run of Brevia is working in this directory; waiting for it to end...\n\r";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool WaitForFile(const std::string& path, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 2) {
    if (FileExists(path)) return true;
    usleep(2000);
  }
  return false;
}

// Whether the process has ended (gone, or a zombie nobody reaps).
bool Ended(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return kill(pid, 0) != 0;
  char state = '?';
  const int read = std::fscanf(stat, "%*d %*s %c", &state);
  std::fclose(stat);
  return read == 1 && (state == 'Z' || state == 'X');
}

// Two GIFs unlike each other, so that a result holding the other's image shows.
GifRecipe First() {
  return {.width = 120, .height = 90, .globalBits = 5, .pattern = GifPattern::kBands};
}
GifRecipe Second(int width = 97, int height = 71) {
  return {.width = width,
          .height = height,
          .commentsBefore = {"the second image"},
          .pattern = GifPattern::kRuns};
}

class ConcurrencyTest : public ProgramTest {
 protected:
  // A plica that says it has started, waits, then is the real one.
  void UseSlowPlica(const std::string& seconds) {
    UseStandIn("touch \"${0%/*}/started\"; sleep " + seconds + "; exec '" + Installed().plica +
               "' \"$@\"");
  }
  ChildCommand Run(std::vector<std::string> args, const std::string& cwd = "") {
    ChildCommand run = run_;
    run.args = std::move(args);
    if (!cwd.empty()) run.cwd = cwd;
    return run;
  }
  // Packs the GIF with the installed pair elsewhere and leaves its .brv here.
  void Packed(const std::string& gif_name, const GifRecipe& recipe) {
    TempDir elsewhere;
    ASSERT_TRUE(WriteGif(elsewhere / gif_name, recipe));
    ChildCommand run;
    run.program = Installed().brevia;
    run.cwd = elsewhere.path();
    run.args = {gif_name};
    ASSERT_EQ(RunPiped(run).status, 0);
    const std::string base = gif_name.substr(0, gif_name.rfind('.'));
    std::filesystem::copy_file(elsewhere / (base + ".brv"), work_ / (base + ".brv"));
    std::filesystem::copy_file(elsewhere / gif_name, work_ / (base + ".orig"));
  }
};

// The second run waits for the first, says so once, and both results are
// each their own file's.
TEST_F(ConcurrencyTest, SecondRunInTheSameDirectoryWaitsSayingSoOnce) {
  UseSlowPlica("0.5");
  Gif("a.gif", First());
  Gif("b.gif", Second());
  ChildRun first(Run({"a.gif"}), ChildRun::Via::kPipes);
  ASSERT_TRUE(WaitForFile(bin_ / "started"));
  const Outcome second = RunPiped(Run({"b.gif"}));
  const Outcome one = first.Finish();
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(Count(one.out, kWaiting), 0u);
  EXPECT_EQ(Count(second.out, kWaiting), 1u) << second.out;
  EXPECT_NE(second.out.find(kWaiting + "    Compressing b.gif to b.brv..."), std::string::npos);
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  EXPECT_EQ(RestoresExactly(work_ / "b.brv", work_ / "b.gif"), "");
  ExpectNoWorkingFiles();
}

// Ctrl-C ends the wait, and the waiting run leaves the other's working files alone.
TEST_F(ConcurrencyTest, CtrlCWhileWaitingEndsTheWaitAndTouchesNothingOfTheOtherRun) {
  UseSlowPlica("1");
  Gif("a.gif", First());
  Gif("b.gif", Second());
  ChildRun first(Run({"a.gif"}), ChildRun::Via::kPipes);
  ASSERT_TRUE(WaitForFile(bin_ / "started"));
  {
    ChildRun second(Run({"b.gif"}), ChildRun::Via::kTerminal);
    ASSERT_TRUE(second.WaitFor("waiting for it to end...")) << second.output();
    ASSERT_EQ(write(second.master(), "\x03", 1), 1);
    const Outcome waited = second.Finish();
    EXPECT_EQ(waited.status, 128 + SIGINT);
    EXPECT_EQ(waited.out.find("Compressing b.gif"), std::string::npos);
  }
  // The first run's payload was still waiting for plica in "$$.$$$".
  const Outcome one = first.Finish();
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("bytes saved"), std::string::npos) << one.out;
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  EXPECT_FALSE(FileExists(work_ / "b.brv"));
}

// On NFS flock cannot lock a directory opened for reading (EBADF): the run
// locks its lock file instead, and removes it as it ends.
TEST_F(ConcurrencyTest, DirectoryThatCannotBeLockedForReadingIsLockedThroughAFile) {
  Gif("a.gif", First());
  ChildCommand run = Run({"a.gif"});
  run.env = {{"LD_PRELOAD", FAULT_SHIM_PATH},
             {"BREVIA_FAULT_PROGRAM", "brevia"},
             {"BREVIA_FAULT_KIND", "lock"},
             {"BREVIA_FAULT_AT", "1"},
             {"BREVIA_FAULT_ERRNO", std::to_string(EBADF)}};
  const Outcome outcome = RunPiped(run);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"a.gif", "a.brv"}));
}

// A drop box, which its users may write and enter but not list: the second
// run waits all the same, and both results are their own file's.
TEST_F(ConcurrencyTest, RunsInADirectoryThatCannotBeListedWaitAllTheSame) {
  UseSlowPlica("0.5");
  Gif("a.gif", First());
  Gif("b.gif", Second());
  // nobody reads the GIFs, runs the stand-in and leaves its mark beside it.
  for (const char* gif : {"a.gif", "b.gif"}) ASSERT_EQ(chmod((work_ / gif).c_str(), 0644), 0);
  ASSERT_EQ(chmod(bin_.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(work_.path().c_str(), geteuid() == 0 ? 0733 : 0333), 0);
  ChildCommand a = Run({"a.gif"}), b = Run({"b.gif"});
  a.unprivileged = b.unprivileged = true;
  ChildRun first(a, ChildRun::Via::kPipes);
  ASSERT_TRUE(WaitForFile(bin_ / "started")) << first.Finish().out;
  const Outcome second = RunPiped(b);
  const Outcome one = first.Finish();
  ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(Count(second.out, kWaiting), 1u) << second.out;
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  EXPECT_EQ(RestoresExactly(work_ / "b.brv", work_ / "b.gif"), "");
  EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"a.gif", "a.brv", "b.gif", "b.brv"}));
}

// Where no lock can be had (a file system whose flock fails) the run stops
// before it touches anything, saying why.
TEST_F(ConcurrencyTest, DirectoryThatCannotBeLockedEndsTheRunBeforeItTouchesAnything) {
  Gif("a.gif", First());
  ChildCommand run = Run({"a.gif"});
  run.env = {{"LD_PRELOAD", FAULT_SHIM_PATH},
             {"BREVIA_FAULT_PROGRAM", "brevia"},
             {"BREVIA_FAULT_KIND", "lock"},
             {"BREVIA_FAULT_AT", "1"},
             {"BREVIA_FAULT_ERRNO", std::to_string(ENOLCK)}};
  const Outcome outcome = RunPiped(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(AfterBanner(outcome),
            "    Couldn't lock this directory against other runs of Brevia: No locks "
            "available.\n\r");
  EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"a.gif"}));
}

TEST_F(ConcurrencyTest, RunsInDifferentDirectoriesNeverWait) {
  UseSlowPlica("1.5");
  Gif("a.gif", First());
  TempDir other;
  ASSERT_TRUE(WriteGif(other / "b.gif", Second()));
  ChildRun first(Run({"a.gif"}), ChildRun::Via::kPipes);
  ASSERT_TRUE(WaitForFile(bin_ / "started"));
  ChildCommand elsewhere = Run({"b.gif"}, other.path());
  elsewhere.program = Installed().brevia;
  const Outcome second = RunPiped(elsewhere);
  int status = 0;
  EXPECT_EQ(waitpid(first.pid(), &status, WNOHANG), 0) << "the first run is over already";
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out.find(kWaiting), std::string::npos) << second.out;
  EXPECT_EQ(RestoresExactly(other / "b.brv", other / "b.gif"), "");
  EXPECT_EQ(first.Finish().status, 0);
}

// Two runs started together in one directory, a few dozen times over: every
// result is its own source's, whichever run got there first.
TEST_F(ConcurrencyTest, SimultaneousRunsInOneDirectoryEachGetTheirOwnResult) {
  struct Kind {
    const char* name;
    bool pack_a, pack_b;
  } kinds[] = {{"pack and pack", true, true},
               {"restore and restore", false, false},
               {"pack and restore", true, false}};
  for (const Kind& kind : kinds) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::string(kind.name) + ", trial " + std::to_string(trial));
      for (const std::string& name : NamesIn(work_.path()))
        std::filesystem::remove_all(work_ / name);
      if (kind.pack_a) {
        Gif("a.gif", First());
        std::filesystem::copy_file(work_ / "a.gif", work_ / "a.orig");
      } else {
        Packed("a.gif", First());
      }
      if (kind.pack_b) {
        Gif("b.gif", Second());
        std::filesystem::copy_file(work_ / "b.gif", work_ / "b.orig");
      } else {
        Packed("b.gif", Second());
      }
      ChildRun x(Run({kind.pack_a ? "a.gif" : "a.brv"}), ChildRun::Via::kPipes);
      ChildRun y(Run({kind.pack_b ? "b.gif" : "b.brv"}), ChildRun::Via::kPipes);
      const Outcome ox = x.Finish(), oy = y.Finish();
      ASSERT_EQ(ox.status, 0) << ox.out;
      ASSERT_EQ(oy.status, 0) << oy.out;
      for (const auto& [outcome, pack, base] :
           {std::tuple{&ox, kind.pack_a, "a"}, std::tuple{&oy, kind.pack_b, "b"}}) {
        const std::string orig = work_ / (std::string(base) + ".orig");
        if (pack) {
          ASSERT_NE(outcome->out.find("bytes saved"), std::string::npos) << outcome->out;
          EXPECT_EQ(RestoresExactly(work_ / (std::string(base) + ".brv"), orig), "");
        } else {
          ASSERT_NE(outcome->out.find("100.00 %"), std::string::npos) << outcome->out;
          EXPECT_EQ(CompareRestored(ReadFirstImage(orig),
                                    ReadFirstImage(work_ / (std::string(base) + ".gif"))),
                    "");
        }
      }
      ExpectNoWorkingFiles();
    }
  }
}

// brevia killed at a random moment, then run again at once: what the killed
// run left under the result's name is whole, and the retry's result is right.
TEST_F(ConcurrencyTest, KilledAtARandomMomentAndRunAgainGivesTheRightResult) {
  const GifRecipe big = Second(400, 300);
  std::mt19937 random(9);
  for (const bool packing : {true, false}) {
    // How long one run takes here at best, so that the kills fall inside one.
    for (const std::string& name : NamesIn(work_.path())) std::filesystem::remove_all(work_ / name);
    if (packing) {
      Gif("a.gif", big);
      std::filesystem::copy_file(work_ / "a.gif", work_ / "a.orig");
    } else {
      Packed("a.gif", big);
    }
    const std::string source = packing ? "a.gif" : "a.brv";
    const std::string result = packing ? "a.brv" : "a.gif";
    long run_us = 0;
    for (int timing = 0; timing < 3; ++timing) {
      std::filesystem::remove(work_ / result);
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(RunPiped(Run({source})).status, 0);
      const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
      if (timing == 0 || us < run_us) run_us = us;
    }
    int kills = 0;
    for (int trial = 0; trial < 30; ++trial) {
      SCOPED_TRACE(std::string(packing ? "packing" : "restoring") + ", trial " +
                   std::to_string(trial));
      std::filesystem::remove(work_ / result);
      ChildRun killed(Run({source}), ChildRun::Via::kPipes);
      usleep(
          static_cast<useconds_t>(std::uniform_int_distribution<long>(0, run_us * 4 / 5)(random)));
      kill(killed.pid(), SIGKILL);
      const int status = killed.Finish().status;
      EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
      if (status != 0) ++kills;
      const auto check = [&] {
        return packing ? RestoresExactly(work_ / "a.brv", work_ / "a.orig")
                       : CompareRestored(ReadFirstImage(work_ / "a.orig"),
                                         ReadFirstImage(work_ / "a.gif"));
      };
      if (FileExists(work_ / result)) {
        EXPECT_EQ(check(), "") << "left by the killed run";
      }
      ChildCommand retry = Run({source});
      retry.input = "y";
      const Outcome retried = RunPiped(retry);
      ASSERT_EQ(retried.status, 0) << retried.out;
      EXPECT_EQ(check(), "") << "made by the retry";
      ExpectNoWorkingFiles();
    }
    // Most kills fall inside a run; a run that was quicker still counts.
    EXPECT_GT(kills, 10);
  }
}

// A GIF replaced by a rename again and again while it is packed: every
// packed file reported saved holds one version whole, never one version's
// pixels with the other's comment.
TEST_F(ConcurrencyTest, GifReplacedWhileItIsPackedGivesOneVersionWhole) {
  TempDir versions;
  GifRecipe one = First(), two = First();
  one.commentsBefore = {"the first version"};
  two.pattern = GifPattern::kRuns;
  two.commentsBefore = {"the second version"};
  ASSERT_TRUE(WriteGif(versions / "one.gif", one));
  ASSERT_TRUE(WriteGif(versions / "two.gif", two));
  std::filesystem::copy_file(versions / "one.gif", work_ / "x.gif");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string spare = work_ / "spare", gif = work_ / "x.gif";
    for (int i = 0; !stop; ++i) {
      unlink(spare.c_str());
      if (link((versions / (i % 2 ? "one.gif" : "two.gif")).c_str(), spare.c_str()) == 0)
        rename(spare.c_str(), gif.c_str());
      usleep(100);
    }
  });
  int saved = 0;
  for (int trial = 0; trial < 40; ++trial) {
    unlink((work_ / "x.brv").c_str());
    const Outcome outcome = RunPiped(Run({"x.gif"}));
    if (outcome.out.find("bytes saved") == std::string::npos) continue;
    ++saved;
    const std::string as_one = RestoresExactly(work_ / "x.brv", versions / "one.gif");
    const std::string as_two = RestoresExactly(work_ / "x.brv", versions / "two.gif");
    EXPECT_TRUE(as_one.empty() || as_two.empty())
        << "trial " << trial << ": " << as_one << "; " << as_two;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(saved, 10);
}

// A plica whose brevia is killed ends with it.
TEST_F(ConcurrencyTest, PlicaEndsWhenBreviaIsKilled) {
  UseStandIn("echo $$ > \"${0%/*}/pid\"; exec sleep 30");
  Gif("a.gif", First());
  ChildRun run(Run({"a.gif"}), ChildRun::Via::kPipes);
  ASSERT_TRUE(WaitForFile(bin_ / "pid"));
  usleep(20000);
  const pid_t plica = static_cast<pid_t>(std::stol(ReadFile(bin_ / "pid")));
  ASSERT_FALSE(Ended(plica));
  kill(run.pid(), SIGKILL);
  run.Finish();
  bool ended = false;
  for (int i = 0; i < 1000 && !(ended = Ended(plica)); ++i) usleep(2000);
  EXPECT_TRUE(ended) << "plica outlived brevia";
  if (!ended) kill(plica, SIGKILL);
}

// SIGINT, SIGTERM or SIGHUP sent to brevia alone while plica runs reach
// plica; brevia then cleans up and ends by that signal.
TEST_F(ConcurrencyTest, InterruptTerminateAndHangUpSentToBreviaArePassedOnToPlica) {
  UseStandIn(
      "trap 'echo 2 > results.dat; echo INT > \"${0%/*}/caught\"; exit 0' INT\n"
      "trap 'echo 2 > results.dat; echo TERM > \"${0%/*}/caught\"; exit 0' TERM\n"
      "trap 'echo 2 > results.dat; echo HUP > \"${0%/*}/caught\"; exit 0' HUP\n"
      ": > results.dat; touch \"${0%/*}/started\"\n"
      "while :; do sleep 0.02; done");
  // A directory some may write but not list: the run's lock file must go too.
  ASSERT_EQ(chmod(work_.path().c_str(), 0733), 0);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string name = signal_number == SIGINT    ? "INT"
                             : signal_number == SIGTERM ? "TERM"
                                                        : "HUP";
    SCOPED_TRACE(name);
    std::filesystem::remove(bin_ / "started");
    std::filesystem::remove(bin_ / "caught");
    Gif("a.gif", First());
    Gif("b.gif", Second());
    const uint64_t before = FileHash(work_ / "a.gif");
    ChildRun run(Run({"a.gif", "b.gif"}), ChildRun::Via::kPipes);
    ASSERT_TRUE(WaitForFile(bin_ / "started"));
    kill(run.pid(), signal_number);
    const Outcome outcome = run.Finish();
    // Cleaned up, brevia ends by the signal it was sent.
    EXPECT_EQ(outcome.status, 128 + signal_number);
    EXPECT_EQ(ReadFile(bin_ / "caught"), name + "\n");
    EXPECT_EQ(outcome.out.find("b.gif"), std::string::npos) << outcome.out;
    EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"a.gif", "b.gif"}));
    EXPECT_EQ(FileHash(work_ / "a.gif"), before);
  }
}

}  // namespace
