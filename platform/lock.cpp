#include "lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool lock_directory(const char* directory, void (*waiting)()) {
  // Not close-on-exec: see the header.
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    if (waiting != nullptr) waiting();
    int result;
    do {
      result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
  }
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  return false;
}

}  // namespace platform
