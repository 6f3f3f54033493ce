// The directory lock: a second locker in the same directory waits, saying
// so once, one in another directory does not, and a directory that cannot be
// opened is reported.
#include "platform/lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace {

int report_fd = -1;
void say_waiting() {
  const char mark = 'W';
  if (write(report_fd, &mark, 1) != 1) _exit(4);
}

// A child that takes the lock on dir, says 'L' once it holds it (and 'W' when
// it had to wait first), then keeps it for hold_ms.
pid_t locker(const std::string& dir, int report, int hold_ms) {
  const pid_t child = fork();
  if (child == 0) {
    report_fd = report;
    if (!platform::lock_directory(dir.c_str(), say_waiting)) _exit(3);
    const char mark = 'L';
    if (write(report, &mark, 1) != 1) _exit(4);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    _exit(0);
  }
  return child;
}

std::string read_marks(int fd, size_t count) {
  std::string marks;
  char mark;
  while (marks.size() < count && read(fd, &mark, 1) == 1) marks += mark;
  return marks;
}

TEST(DirectoryLock, SecondLockerInTheSameDirectoryWaitsSayingSoOnceOthersDoNot) {
  const TempDir first, second;
  int holder_pipe[2], waiter_pipe[2], other_pipe[2];
  ASSERT_EQ(pipe(holder_pipe), 0);
  ASSERT_EQ(pipe(waiter_pipe), 0);
  ASSERT_EQ(pipe(other_pipe), 0);
  const pid_t holder = locker(first.path(), holder_pipe[1], 300);
  ASSERT_EQ(read_marks(holder_pipe[0], 1), "L");
  const pid_t waiter = locker(first.path(), waiter_pipe[1], 0);
  const pid_t other = locker(second.path(), other_pipe[1], 0);
  // Another directory: at once, without waiting.
  EXPECT_EQ(read_marks(other_pipe[0], 1), "L");
  // The same directory: told to wait, then the lock once the holder has ended.
  EXPECT_EQ(read_marks(waiter_pipe[0], 1), "W");
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(read_marks(waiter_pipe[0], 1), "L");
  for (pid_t child : {waiter, other}) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int fd : {holder_pipe[0], holder_pipe[1], waiter_pipe[0], waiter_pipe[1], other_pipe[0],
                 other_pipe[1]})
    close(fd);
}

TEST(DirectoryLock, DirectoryThatCannotBeOpenedIsReported) {
  EXPECT_FALSE(platform::lock_directory("/nonexistent/directory", nullptr));
}

}  // namespace
