// The Ctrl-Break handler itself, raised in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "brevia/work_files.h"
#include "platform/files.h"
#include "program_helpers.h"

namespace {

// The working files go only once the run holds them: before, they may be
// another run's. A result being written has no name of its own yet, so the
// file it would replace stays as it was, and nothing else is left.
TEST(ControlC, DeletesTheWorkingFilesItHoldsKeepsTheOldResultAndEndsByTheSignal) {
  struct Case {
    const char* name;
    int signal_number;
    bool holds_working_files;
    bool result_in_progress;
  } cases[] = {{"SIGINT while writing a result", SIGINT, true, true},
               {"SIGTERM between files", SIGTERM, true, false},
               {"SIGHUP while writing a result", SIGHUP, true, true},
               {"SIGINT while waiting for another run", SIGINT, false, false}};
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* name : kWorkingFiles) WriteFile(dir / name, "work");
    WriteFile(dir / "photo.brv", "older photo.brv");
    WriteFile(dir / "photo.gif", "source");
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(3);
      InstallControlC();
      if (c.holds_working_files) LockWorkingFiles();
      static platform::ResultFile result;
      if (c.result_in_progress) {
        if (!result.open("photo.brv") || write(result.fd(), "half", 4) != 4) _exit(4);
      }
      raise(c.signal_number);
      _exit(2);  // not reached: the handler ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    EXPECT_EQ(WTERMSIG(status), c.signal_number) << c.name;
    std::set<std::string> left{"photo.brv", "photo.gif"};
    if (!c.holds_working_files) left.insert(std::begin(kWorkingFiles), std::end(kWorkingFiles));
    EXPECT_EQ(NamesIn(dir.path()), left) << c.name;
    EXPECT_EQ(ReadFile(dir / "photo.brv"), "older photo.brv") << c.name;
    EXPECT_EQ(ReadFile(dir / "photo.gif"), "source") << c.name;
  }
}

}  // namespace
