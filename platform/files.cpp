#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int create_descriptor(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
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
