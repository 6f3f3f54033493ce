// brevia where /proc cannot be read: its own directory comes from argument 0
// or PATH, and plica is never taken from the directory being processed. The
// run happens in a mount namespace of its own with an empty /proc, which also
// makes results take the temporary-name way into place.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "brevia/compressor.h"
#include "platform/files.h"
#include "program_helpers.h"

namespace {

// Starts brevia or plica in a forked child that first covers /proc with an empty tmpfs in its own
// mount namespace, then checks which plica ran and what files remain. BreviaWithoutProc does this
// for brevia and collects output and status through a pipe; one test starts plica itself so that
// it can be killed while writing. A child that cannot set up the namespace exits with this status,
// and the tests turn that into a skip, so they must look at it before judging anything else.
constexpr int kCannotHideProc = 77;

// The status is the exit code, or 128 plus the signal number, so a child ended by SIGKILL gives
// 137; it stays -1 when the pipe could not be made. The output is standard output and standard
// error together.
struct HiddenProcRun {
  int status = -1;
  std::string out;
};

// Runs brevia (the installed one unless program names another) with
// argument 0 "brevia" and the environment given, in dir, with /proc hidden.
HiddenProcRun BreviaWithoutProc(const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& env,
                                const std::string& program = Installed().brevia) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  // The arrays are built before the fork and point into the caller's strings, which outlive the
  // child's execve. Argument 0 has no slash, so it tells brevia nothing about its directory and
  // leaves PATH to search.
  std::vector<char*> argv{const_cast<char*>("brevia")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The private marking has to come before the tmpfs mount: where mounts are shared, the new
    // namespace would otherwise pass the empty /proc back to the system running the tests.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(kCannotHideProc);
    // Questions meet the end of input at once instead of waiting for a key.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end, and the loop below would not
  // finish.
  close(ends[1]);
  HiddenProcRun run;
  char buffer[4096];
  // Output is drained before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class NoProcTest : public ProgramTest {
 protected:
  // The planted plica leaves the file ran-from-here before copying, so a wrong choice shows even
  // if the run otherwise succeeds. A skip in SetUp also keeps the test body from running.
  void SetUp() override {
#ifdef BREVIA_SANITIZED
    GTEST_SKIP() << "the sanitizers need /proc";
#endif
    Gif("a.gif", SmoothGif());
    // A plica in the directory being processed, which must never run.
    WriteScriptPlica(work_.path(), "touch ran-from-here; " + kCopyingPlica);
  }
  // Everything before the last slash, so /x/bin/brevia gives /x/bin.
  std::string bin() const {
    const std::string& brevia = Installed().brevia;
    return brevia.substr(0, brevia.rfind('/'));
  }
};

TEST_F(NoProcTest, StartedThroughPathFindsPlicaBesideItself) {
  const HiddenProcRun run =
      BreviaWithoutProc(work_.path(), {"a.gif"}, {"PATH=/nonexistent:" + bin()});
  if (run.status == kCannotHideProc) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("bytes saved"), std::string::npos) << run.out;
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
  // No temporary name of the result is left behind either.
  EXPECT_EQ(NamesIn(work_.path()), (std::set<std::string>{"a.brv", "a.gif", "plica"}));
}

// Without /proc a result is written under a hidden name of ours. A plica
// killed halfway leaves it; the next run of brevia in that directory removes
// it, and only it.
TEST_F(NoProcTest, HiddenFileOfAKilledWriterIsRemovedByTheNextRun) {
  // 24 MiB of random bytes keep plica writing long enough for the parent to catch its hidden file.
  WriteFile(work_ / "payload", RandomBytes(size_t{24} << 20, 21));
  const pid_t plica = fork();
  if (plica == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(kCannotHideProc);
    if (chdir(work_.path().c_str()) != 0) _exit(120);
    execl(Installed().plica.c_str(), "plica", BREVIA_ACCESS_WORD, "i", "payload", "packed",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto hidden = [&] {
    for (const std::string& name : NamesIn(work_.path()))
      if (name.size() > std::strlen(platform::kTempSuffix) &&
          name.compare(name.size() - std::strlen(platform::kTempSuffix), std::string::npos,
                       platform::kTempSuffix) == 0)
        return name;
    return std::string();
  };
  std::string left;
  int status = 0;
  // Polls every half millisecond, for about ten seconds at most. If plica ends early, waitpid has
  // already reaped it and the name stays empty, so the kill below is not sent to a stale process
  // number.
  for (int waited = 0; left.empty() && waited < 20000; ++waited) {
    if (waitpid(plica, &status, WNOHANG) == plica) break;
    left = hidden();
    if (left.empty()) usleep(500);
  }
  if (!left.empty()) {
    // SIGKILL cannot be caught, so plica gets no chance to remove the file itself.
    kill(plica, SIGKILL);
    waitpid(plica, &status, 0);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotHideProc)
    GTEST_SKIP() << "no mount namespace here";
  ASSERT_FALSE(left.empty()) << "plica wrote no hidden file to be killed in";
  ASSERT_TRUE(FileExists(work_ / left));
  EXPECT_EQ(left.rfind(".packed.", 0), 0u) << left;
  // The name finds nothing, so the removal is due to the run itself and not to a result being
  // written.
  const Outcome outcome = Brevia({"none.gif"});
  EXPECT_FALSE(FileExists(work_ / left)) << outcome.out;
  EXPECT_TRUE(FileExists(work_ / "payload"));
  EXPECT_TRUE(FileExists(work_ / "a.gif"));
}

TEST_F(NoProcTest, StartedThroughPathFindsPlicaInLibexec) {
  TempDir root;
  const std::string bin = root / "bin";
  // The plica path is relative to bin. brevia is installed there alone, so finding plica beside
  // itself cannot succeed.
  const std::string libexec = bin + "/" + kPlicaFromBin;
  std::filesystem::create_directories(libexec);
  const std::string brevia = InstallBreviaOnly(bin);
  std::filesystem::copy_file(Installed().plica, libexec + "/plica");
  const HiddenProcRun run =
      BreviaWithoutProc(work_.path(), {"a.gif"}, {"PATH=/nonexistent:" + bin}, brevia);
  if (run.status == kCannotHideProc) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(FileExists(work_ / "ran-from-here"));
  EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
}

TEST_F(NoProcTest, UnknownDirectoryMeansPlicaOnlyThroughBrevia) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool found;
  } cases[] = {
      {"not in PATH, no BREVIA", {"PATH=/nonexistent"}, false},
      {"PATH holding only the current directory", {"PATH=."}, false},
      {"not in PATH, BREVIA set", {"PATH=/nonexistent", "BREVIA=" + bin()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A result from an earlier case would make the check for a missing a.brv meaningless.
    std::filesystem::remove(work_ / "a.brv");
    const HiddenProcRun run = BreviaWithoutProc(work_.path(), {"a.gif"}, c.env);
    if (run.status == kCannotHideProc) GTEST_SKIP() << "no mount namespace here";
    EXPECT_FALSE(FileExists(work_ / "ran-from-here"));
    if (c.found) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(RestoresExactly(work_ / "a.brv", work_ / "a.gif"), "");
    } else {
      // Without a known directory brevia must give up with status 1, even though a plica lies in
      // the directory it runs in.
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find("You are attempting to run this program without the accompanying"),
                std::string::npos)
          << run.out;
      EXPECT_FALSE(FileExists(work_ / "a.brv"));
    }
  }
}

}  // namespace
