#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool copy_time_and_mode(const char* source, int result_fd) {
  struct stat facts;
  if (::stat(source, &facts) != 0) return false;
  const mode_t mode = facts.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  // The access time is the result's own.
  const struct timespec times[2] = {{0, UTIME_OMIT}, facts.st_mtim};
  const bool moded = ::fchmod(result_fd, mode) == 0;
  const bool timed = ::futimens(result_fd, times) == 0;
  return moded && timed;
}

bool copy_time_and_mode(const char* source, const char* result_path) {
  const int fd = open_without_waiting(result_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat facts;
  const bool copied =
      ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && copy_time_and_mode(source, fd);
  ::close(fd);
  return copied;
}

bool close_checked(std::FILE* file) {
  bool good = std::fflush(file) == 0 && !std::ferror(file);
  return std::fclose(file) == 0 && good;
}

}  // namespace platform
