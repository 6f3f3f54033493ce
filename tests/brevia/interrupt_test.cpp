// The Ctrl-Break handler itself, raised in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "brevia/output.h"
#include "program_helpers.h"

namespace {

TEST(ControlC, DeletesWorkingFilesAndTheResultBeingWrittenThenEndsWithZero) {
  struct Case {
    const char* name;
    int signal_number;
    bool result_in_progress;
  } cases[] = {{"SIGINT while writing a result", SIGINT, true},
               {"SIGTERM between files", SIGTERM, false},
               {"SIGHUP while writing a result", SIGHUP, true}};
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* name : kWorkingFiles) WriteFile(dir / name, "work");
    WriteFile(dir / "photo.brv", "half written");
    WriteFile(dir / "photo.gif", "source");
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(3);
      InstallControlC();
      static const std::string partial = "photo.brv";
      if (c.result_in_progress) SetIncompleteOutput(partial.c_str());
      raise(c.signal_number);
      _exit(2);  // not reached: the handler ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    for (const char* name : kWorkingFiles)
      EXPECT_FALSE(FileExists(dir / name)) << c.name << ": " << name;
    EXPECT_EQ(FileExists(dir / "photo.brv"), !c.result_in_progress) << c.name;
    EXPECT_EQ(ReadFile(dir / "photo.gif"), "source") << c.name;
  }
}

}  // namespace
