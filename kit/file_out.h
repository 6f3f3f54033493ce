// An output file that is either finished completely or removed: every write
// is checked, and a file not finished by commit() is deleted when the object
// goes away.
#ifndef BREVIA_KIT_FILE_OUT_H
#define BREVIA_KIT_FILE_OUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class FileOut {
 public:
  FileOut() = default;
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  ~FileOut();

  // Creates or truncates the file; a symbolic link in its place is refused,
  // and so is a FIFO that nobody reads, at once.
  bool create(const char* name);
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

  static constexpr std::size_t kBufferSize = 1 << 16;

 private:
  bool flush();
  bool writeAll(const uint8_t* data, std::size_t size);
  void discard();

  int fd_ = -1;
  bool failed_ = false;
  std::string name_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t fill_ = 0;
};

#endif
