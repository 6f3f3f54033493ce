#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(RunProgram, ParentIgnoresInterruptsWhileWaitingAndGetsItsHandlerBack) {
  struct sigaction mine {};
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &mine, &previous), 0);
  interrupts_seen = 0;
  // The child interrupts and terminates its parent, then ends normally.
  EXPECT_EQ(run_program("/bin/sh", {"/bin/sh", "-c", "kill -INT $PPID; kill -TERM $PPID; exit 5"}),
            5);
  EXPECT_EQ(interrupts_seen, 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGINT, &previous, nullptr);
}

TEST(ProgramDirectory, HoldsTheRunningProgram) {
  std::filesystem::path directory = platform::program_directory("ignored/argv0");
  EXPECT_TRUE(directory.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(directory / "platform_tests")) << directory;
}

}  // namespace
