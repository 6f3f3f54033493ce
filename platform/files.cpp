#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int open_without_waiting(const char* path, int flags) {
  const int fd = ::open(path, flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    return -1;
  }
  return fd;
}

int create_descriptor(const char* path) {
  return open_without_waiting(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
}

std::FILE* create_file(const char* path) {
  int fd = create_descriptor(path);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
  }
  return file;
}

bool close_checked(std::FILE* file) {
  bool good = std::fflush(file) == 0 && !std::ferror(file);
  return std::fclose(file) == 0 && good;
}

}  // namespace platform
