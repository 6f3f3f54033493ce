// The directory lock: a second locker in the same directory waits, saying
// so once, one in another directory does not, and a directory that cannot be
// opened is reported.
#include "platform/lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace {

int report_fd = -1;
void say_waiting() {
  const char mark = 'W';
  if (write(report_fd, &mark, 1) != 1) _exit(4);
}

// Who takes the lock: this process's user, or (when that is root, who may
// list every directory) the unprivileged user nobody.
enum class As { kSelf, kNobody };

// A child that takes the lock on dir, says 'L' once it holds it (and 'W' when
// it had to wait first), then keeps it for hold_ms and releases it.
pid_t locker(const std::string& dir, int report, int hold_ms, As as = As::kSelf) {
  const pid_t child = fork();
  if (child == 0) {
    if (as == As::kNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(5);
    report_fd = report;
    if (!platform::lock_directory(dir.c_str(), say_waiting)) _exit(3);
    const char mark = 'L';
    if (write(report, &mark, 1) != 1) _exit(4);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    platform::release_directory_lock();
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

// A drop box (writable and searchable, not listable) is locked all the same,
// whoever holds it first, and its lock file is gone once the last has ended.
TEST(DirectoryLock, DirectoryThatCannotBeListedIsLockedAllTheSame) {
  const TempDir top;
  const std::string box = top / "box";
  ASSERT_EQ(mkdir(box.c_str(), 0700), 0);
  // Root lists any directory; the one who cannot is then nobody.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(box.c_str(), root ? 0733 : 0333), 0);
  struct Pair {
    As holder, waiter;
  };
  std::vector<Pair> pairs = {{As::kNobody, As::kNobody}};
  if (root) pairs.insert(pairs.end(), {{As::kSelf, As::kNobody}, {As::kNobody, As::kSelf}});
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.holder == As::kSelf ? "lister" : "non-lister") + " holds, " +
                 (pair.waiter == As::kSelf ? "lister" : "non-lister") + " waits");
    // Only the child keeps a pipe's writing end, so a child that fails ends its marks.
    int holder_pipe[2], waiter_pipe[2];
    ASSERT_EQ(pipe(holder_pipe), 0);
    const pid_t holder = locker(box, holder_pipe[1], 300, pair.holder);
    close(holder_pipe[1]);
    EXPECT_EQ(read_marks(holder_pipe[0], 1), "L");
    ASSERT_EQ(pipe(waiter_pipe), 0);
    const pid_t waiter = locker(box, waiter_pipe[1], 0, pair.waiter);
    close(waiter_pipe[1]);
    EXPECT_EQ(read_marks(waiter_pipe[0], 2), "WL");
    for (pid_t child : {holder, waiter}) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(holder_pipe[0]);
    close(waiter_pipe[0]);
    struct stat facts;
    EXPECT_NE(lstat((box + "/" + platform::kLockFileName).c_str(), &facts), 0);
  }
}

// The lock file goes with the run that holds it last. A waiter that is then
// given the lock on the file removed must take the new one, or a run coming
// after it would make a new file, lock it, and work beside it.
TEST(DirectoryLock, WaiterGivenARemovedLockFileTakesTheNewOne) {
  const TempDir top;
  const std::string box = top / "box";
  ASSERT_EQ(mkdir(box.c_str(), 0700), 0);
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(box.c_str(), geteuid() == 0 ? 0733 : 0333), 0);
  int first[2], second[2], third[2];
  ASSERT_EQ(pipe(first), 0);
  const pid_t holder = locker(box, first[1], 400, As::kNobody);
  close(first[1]);
  ASSERT_EQ(read_marks(first[0], 1), "L");
  ASSERT_EQ(pipe(second), 0);
  const pid_t waiter = locker(box, second[1], 400, As::kNobody);
  close(second[1]);
  EXPECT_EQ(read_marks(second[0], 2), "WL");
  // The holder has ended and removed its file; the waiter holds the lock now.
  ASSERT_EQ(pipe(third), 0);
  const pid_t later = locker(box, third[1], 0, As::kNobody);
  close(third[1]);
  EXPECT_EQ(read_marks(third[0], 2), "WL");
  for (pid_t child : {holder, waiter, later}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int fd : {first[0], second[0], third[0]}) close(fd);
}

// A program the holder starts holds the lock too, so a plica left over from
// a killed brevia keeps its directory: a second locker waits for it.
TEST(DirectoryLock, ProgramStartedByTheHolderKeepsTheLock) {
  const TempDir top;
  const std::string box = top / "box";
  ASSERT_EQ(mkdir(box.c_str(), 0700), 0);
  ASSERT_EQ(chmod(top.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(box.c_str(), geteuid() == 0 ? 0733 : 0333), 0);
  // The directory's own lock, and the lock file of one that cannot be listed.
  for (const auto& [dir, as] : {std::pair{top.path(), As::kSelf}, std::pair{box, As::kNobody}}) {
    SCOPED_TRACE(dir);
    int holder_pipe[2], waiter_pipe[2];
    ASSERT_EQ(pipe(holder_pipe), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      if (as == As::kNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(5);
      if (!platform::lock_directory(dir.c_str(), nullptr)) _exit(3);
      const char mark = 'L';
      if (write(holder_pipe[1], &mark, 1) != 1) _exit(4);
      execl("/bin/sleep", "sleep", "0.4", static_cast<char*>(nullptr));
      _exit(6);
    }
    close(holder_pipe[1]);
    EXPECT_EQ(read_marks(holder_pipe[0], 1), "L");
    // Give the holder time to be the program it started.
    usleep(100000);
    ASSERT_EQ(pipe(waiter_pipe), 0);
    const pid_t waiter = locker(dir, waiter_pipe[1], 0, as);
    close(waiter_pipe[1]);
    EXPECT_EQ(read_marks(waiter_pipe[0], 2), "WL");
    for (pid_t child : {holder, waiter}) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(holder_pipe[0]);
    close(waiter_pipe[0]);
  }
}

TEST(DirectoryLock, DirectoryThatCannotBeOpenedIsReported) {
  EXPECT_FALSE(platform::lock_directory("/nonexistent/directory", nullptr));
}

}  // namespace
