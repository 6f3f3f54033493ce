/*
 * Collects output in a buffer and writes it to a file that stays only if commit() succeeds;
 * otherwise the destructor drops it. One of the two create calls must come first. The first
 * failure is kept in failed_ and error_ and makes every later write() and commit() fail, so
 * callers may check only at the end. For a result file the descriptor belongs to result_ and is
 * never closed here.
 */
#include "file_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

FileOut::~FileOut() { discard(); }

bool FileOut::fail() {
  // Only the first cause is kept, and EIO stands in for an errno of 0, so error() is never 0 after
  // a failure.
  if (!failed_) error_ = errno != 0 ? errno : EIO;
  failed_ = true;
  return false;
}

bool FileOut::create(const char* name) {
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) {
    errno = ENOMEM;
    return fail();
  }
  // Non-blocking for the open alone: a FIFO with no reader standing in the
  // file's place then fails at once instead of holding the conversion.
  const int fd =
      platform::open_without_waiting(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail();
  fd_ = fd;
  name_ = name;
  return true;
}

bool FileOut::createResult(const char* name) {
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!buffer_) {
    errno = ENOMEM;
    return fail();
  }
  if (!result_.open(name)) return fail();
  fd_ = result_.fd();
  isResult_ = true;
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
  if (fill_ > 0 && !writeAll(buffer_.get(), fill_)) fail();
  fill_ = 0;
  return !failed_;
}

bool FileOut::write(const void* data, std::size_t size) {
  if (failed_ || fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Large data skips the buffer, which is flushed first to keep the bytes in order.
  if (size >= kBufferSize) {
    if (!flush()) return false;
    if (!writeAll(bytes, size)) fail();
    return !failed_;
  }
  if (size > kBufferSize - fill_ && !flush()) return false;
  std::memcpy(buffer_.get() + fill_, bytes, size);
  fill_ += size;
  return true;
}

// The flush puts buffered bytes into the file before they are overwritten; pwrite then leaves the
// position for further appends where it was.
bool FileOut::writeAt(uint64_t offset, const void* data, std::size_t size) {
  if (!flush()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t done = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

bool FileOut::commit() {
  if (fd_ < 0) {
    if (!failed_) errno = EBADF;
    return fail();
  }
  bool ok = flush();
  if (isResult_) {
    fd_ = -1;
    if (ok && !result_.commit()) ok = fail();
    result_.discard();
    if (!ok) errno = error_;
    return ok;
  }
  // Some write errors show up only at close, so a failure here also counts and removes the file.
  if (::close(fd_) != 0 && ok) ok = fail();
  fd_ = -1;
  if (!ok) {
    ::unlink(name_.c_str());
    errno = error_;
  }
  name_.clear();
  return ok;
}

void FileOut::discard() {
  // The destructor runs after a caller such as savebmp has set errno for its own caller, so the
  // cleanup must not change it.
  const int saved_errno = errno;
  if (isResult_) {
    fd_ = -1;
    result_.discard();
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(name_.c_str());
  }
  errno = saved_errno;
}
