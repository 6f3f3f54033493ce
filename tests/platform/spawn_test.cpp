// Starting programs: the run's statuses, signals while the child runs
// (SIGINT, SIGTERM and SIGHUP passed on), no child outliving its
// parent, and a program's own directory with /proc and without it.
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using platform::run_program;

TEST(RunProgram, Statuses) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    int result;
  };
  const std::string sh = "/bin/sh";
  const Case cases[] = {
      {"exit status", sh, {sh, "-c", "exit 3"}, 3},
      {"success", sh, {sh, "-c", "exit 0"}, 0},
      {"status 255", sh, {sh, "-c", "exit 255"}, 255},
      {"killed", sh, {sh, "-c", "kill -KILL $$"}, platform::RUN_KILLED},
      {"default interrupt disposition",
       sh,
       {sh, "-c", "kill -INT $$; exit 9"},
       platform::RUN_KILLED},
      {"missing program",
       "/nonexistent/plica",
       {"/nonexistent/plica", BREVIA_ACCESS_WORD},
       platform::RUN_NOT_STARTED},
      {"no PATH lookup", "sh", {"sh", "-c", "exit 0"}, platform::RUN_NOT_STARTED},
      {"a directory", "/tmp", {"/tmp"}, platform::RUN_NOT_STARTED},
      // Arguments arrive as given: nothing is split, quoted or expanded.
      {"literal arguments",
       sh,
       {sh, "-c", "[ \"$1\" = 'a b;$(exit 1)*' ] && [ $# -eq 1 ]", "sh", "a b;$(exit 1)*"},
       0},
      {"argument zero", sh, {"custom-name", "-c", "[ \"$0\" = custom-name ]"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run_program(c.program, c.arguments), c.result) << c.name;
}

int interrupts_seen = 0;
void count_interrupt(int) { ++interrupts_seen; }

// SIGINT, SIGTERM and SIGHUP sent to the waiting process are passed on to the
// child and reported, not taken by the caller's handlers; afterwards the
// caller's own dispositions are back. (A Ctrl-C, which the terminal sends to
// both, is left to the child: the interrupt tests of brevia type it.)
TEST(RunProgram, PassesInterruptTerminateAndHangUpOn) {
  struct sigaction mine {};
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous_interrupt {
  }, previous_hang_up{};
  ASSERT_EQ(sigaction(SIGINT, &mine, &previous_interrupt), 0);
  ASSERT_EQ(sigaction(SIGHUP, &mine, &previous_hang_up), 0);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    interrupts_seen = 0;
    const std::string name = signal_number == SIGINT    ? "INT"
                             : signal_number == SIGTERM ? "TERM"
                                                        : "HUP";
    // The child answers the signal passed on with 7; without it, it would end with 5.
    const std::string script = "trap 'exit 7' " + name + "; kill -" + name +
                               " $PPID; i=0; while [ $i -lt 300 ]; do sleep 0.01; i=$((i+1)); "
                               "done; exit 5";
    int passed_on = -1;
    EXPECT_EQ(run_program("/bin/sh", {"/bin/sh", "-c", script}, &passed_on), 7);
    EXPECT_EQ(passed_on, signal_number);
    EXPECT_EQ(interrupts_seen, 0);
  }
  int passed_on = -1;
  EXPECT_EQ(run_program("/bin/sh", {"/bin/sh", "-c", "exit 4"}, &passed_on), 4);
  EXPECT_EQ(passed_on, 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGINT, &previous_interrupt, nullptr);
  sigaction(SIGHUP, &previous_hang_up, nullptr);
}

// A child outlives no parent: killing the waiting process ends the child.
// The test runs in a process of its own that adopts orphans, so that it can
// see how the child ended.
TEST(RunProgram, ChildEndsWhenTheParentIsKilled) {
  char pid_file[] = "/tmp/brevia-spawn-XXXXXX";
  const int fd = mkstemp(pid_file);
  ASSERT_GE(fd, 0);
  close(fd);
  const pid_t adopter = fork();
  ASSERT_GE(adopter, 0);
  if (adopter == 0) {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(10);
    const pid_t parent = fork();
    if (parent == 0) {
      const std::string script = std::string("echo $$ > ") + pid_file + "; exec sleep 30";
      run_program("/bin/sh", {"/bin/sh", "-c", script});
      _exit(0);
    }
    // Wait for the child to be at work, then kill its parent.
    pid_t child = 0;
    for (int i = 0; i < 3000 && child <= 0; ++i) {
      usleep(1000);
      if (std::FILE* f = std::fopen(pid_file, "r")) {
        if (std::fscanf(f, "%d", &child) != 1) child = 0;
        std::fclose(f);
      }
    }
    if (child <= 0) _exit(11);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    // The orphan comes to this process; it must end at once, through SIGTERM.
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child)
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 12);
      usleep(1000);
    }
    kill(child, SIGKILL);
    _exit(13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(adopter, &status, 0), adopter);
  unlink(pid_file);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no subreaper, 11: child never started, "
                                       "12: ended otherwise, 13: outlived its parent";
}

TEST(ProgramDirectory, HoldsTheRunningProgram) {
  std::filesystem::path directory = platform::program_directory("ignored/argv0");
  EXPECT_TRUE(directory.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(directory / "platform_tests")) << directory;
}

// Without /proc (a link that cannot be read stands for it): the directory
// part of argument 0, or the PATH entry a shell would have run it from.
TEST(ProgramDirectory, WithoutProcComesFromArgumentZeroOrPath) {
  const TempDir root;
  const std::string& base = root.path();
  for (const char* sub : {"/empty", "/plain", "/bin"}) mkdir((base + sub).c_str(), 0755);
  // Not executable in /plain, so the search passes it over.
  for (const char* file : {"/plain/tool", "/bin/tool"}) {
    std::FILE* f = std::fopen((base + file).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  chmod((base + "/plain/tool").c_str(), 0644);
  chmod((base + "/bin/tool").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  struct Case {
    const char* name;
    const char* argv0;
    std::string path;
    std::string directory;
    bool in_bin = false;  // run with the directory holding tool as the current one
  };
  const Case cases[] = {
      {"a path", "/opt/brevia/bin/brevia", "", "/opt/brevia/bin"},
      {"a relative path", "bin/brevia", "", "bin"},
      {"at the root", "/brevia", "", "/"},
      {"found in PATH", "tool", base + "/empty:" + base + "/plain:" + base + "/bin", base + "/bin"},
      {"not in PATH", "tool", base + "/empty", ""},
      {"an empty entry is the current directory", "tool", base + "/empty:", ".", true},
      {"no argument zero", "", base + "/bin", ""},
  };
  const std::string missing = base + "/no-such-link";
  const std::filesystem::path here = std::filesystem::current_path();
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    if (c.in_bin) std::filesystem::current_path(base + "/bin");
    EXPECT_EQ(platform::program_directory(c.argv0, missing.c_str()), c.directory) << c.name;
    std::filesystem::current_path(here);
  }
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
