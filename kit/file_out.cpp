#include "file_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

FileOut::~FileOut() { discard(); }

bool FileOut::create(const char* name) {
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) return false;
  // Non-blocking for the open alone: a FIFO with no reader standing in the
  // file's place then fails at once instead of holding the conversion.
  const int fd =
      ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  name_ = name;
  return true;
}

bool FileOut::writeAll(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool FileOut::flush() {
  if (failed_ || fd_ < 0) return false;
  if (fill_ > 0 && !writeAll(buffer_.get(), fill_)) failed_ = true;
  fill_ = 0;
  return !failed_;
}

bool FileOut::write(const void* data, std::size_t size) {
  if (failed_ || fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size >= kBufferSize) {
    if (!flush()) return false;
    if (!writeAll(bytes, size)) failed_ = true;
    return !failed_;
  }
  if (size > kBufferSize - fill_ && !flush()) return false;
  std::memcpy(buffer_.get() + fill_, bytes, size);
  fill_ += size;
  return true;
}

bool FileOut::writeAt(uint64_t offset, const void* data, std::size_t size) {
  if (!flush()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t done = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

bool FileOut::commit() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!ok) {
    ::unlink(name_.c_str());
    name_.clear();
    return false;
  }
  name_.clear();
  return true;
}

void FileOut::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(name_.c_str());
  }
}
