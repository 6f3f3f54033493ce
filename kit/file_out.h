// An output file that is either finished completely or removed: every write
// is checked, and a file not finished by commit() is deleted when the object
// goes away. After a failure, error() (and errno, where a kit operation gives
// kKitWriteFailed) names its cause.
#ifndef BREVIA_KIT_FILE_OUT_H
#define BREVIA_KIT_FILE_OUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

class FileOut {
 public:
  FileOut() = default;
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  ~FileOut();

  // Creates or truncates the file; a symbolic link in its place is refused,
  // and so is a FIFO that nobody reads, at once.
  bool create(const char* name);
  // For a result the user keeps: written to a file of its own and put in
  // place by commit() only when complete and on the disk, so that a failure
  // leaves an existing file of that name as it was (platform::ResultFile).
  bool createResult(const char* name);
  // Appends through a buffer; false once any write has failed.
  bool write(const void* data, std::size_t size);
  bool put(uint8_t byte) {
    if (fill_ == kBufferSize && !flush()) return false;
    buffer_[fill_++] = byte;
    return true;
  }
  // Overwrites bytes already written, at offset from the start.
  bool writeAt(uint64_t offset, const void* data, std::size_t size);
  // Flushes and closes; on failure the file is removed.
  bool commit();
  // The errno of the first failure; 0 while there was none.
  int error() const { return error_; }

  static constexpr std::size_t kBufferSize = 1 << 16;

 private:
  bool flush();
  bool writeAll(const uint8_t* data, std::size_t size);
  bool fail();
  void discard();

  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::string name_;
  platform::ResultFile result_;
  bool isResult_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t fill_ = 0;
};

#endif
