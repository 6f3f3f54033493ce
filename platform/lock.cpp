#include "lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

namespace platform {

namespace {

// The lock file's path while this process holds it, for the handlers.
char held_lock_file[PATH_MAX];
volatile sig_atomic_t holds_lock_file = 0;

// Closes fd keeping errno; false, for the caller to return.
bool close_failing(int fd) {
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  return false;
}

// flock(LOCK_EX) on fd, first without waiting; waiting() is called, once per
// lock_directory, when it must wait. EINTR from a handler that returns is
// taken as no reason to stop.
bool take(int fd, void (*waiting)(), bool& said_waiting) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  if (!said_waiting && waiting != nullptr) waiting();
  said_waiting = true;
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether some class of users may write and enter the directory but not list
// it: its runs lock through the lock file, so every run there must.
bool has_runs_that_cannot_list(const struct stat& facts) {
  for (int shift = 0; shift <= 6; shift += 3)
    if (((facts.st_mode >> shift) & 07) == 03) return true;
  return false;
}

// The lock file: made if missing, opened for reading only (flock needs no
// more, so one made by another user serves as long as it can be read), and
// held only once the name still leads to the file locked, since its last
// holder removes it as it ends.
bool lock_through_file(const char* directory, void (*waiting)(), bool& said_waiting) {
  char path[PATH_MAX];
  const int length = std::snprintf(path, sizeof path, "%s/%s", directory, kLockFileName);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (;;) {
    // Not close-on-exec: see the header. Open for writing where it may be,
    // which NFS needs for the lock; another user's can be read, which is all
    // a local file system needs.
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // Readable by the other users of a shared drop box whatever the umask.
    ::fchmod(fd, 0644);
    struct stat locked, named;
    if (::fstat(fd, &locked) != 0) return close_failing(fd);
    if (!S_ISREG(locked.st_mode)) {
      errno = EINVAL;
      return close_failing(fd);
    }
    if (!take(fd, waiting, said_waiting)) return close_failing(fd);
    if (::lstat(path, &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      std::snprintf(held_lock_file, sizeof held_lock_file, "%s", path);
      holds_lock_file = 1;
      return true;
    }
    ::close(fd);
  }
}

}  // namespace

bool lock_directory(const char* directory, void (*waiting)()) {
  bool said_waiting = false;
  // Not close-on-exec: see the header.
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    if (errno != EACCES) return false;
    return lock_through_file(directory, waiting, said_waiting);
  }
  struct stat facts;
  if (::fstat(fd, &facts) != 0) return close_failing(fd);
  if (!take(fd, waiting, said_waiting)) {
    // NFS takes flock for a lock on a byte range, which a descriptor open
    // for reading cannot hold (EBADF): every run there locks the lock file,
    // opened for writing, instead.
    if (errno != EBADF) return close_failing(fd);
    ::close(fd);
    return lock_through_file(directory, waiting, said_waiting);
  }
  if (has_runs_that_cannot_list(facts) && !lock_through_file(directory, waiting, said_waiting))
    return close_failing(fd);
  return true;
}

void release_directory_lock() {
  if (!holds_lock_file) return;
  holds_lock_file = 0;
  ::unlink(held_lock_file);
}

}  // namespace platform
