// Small file helpers shared by the front end's tests.
#ifndef BREVIA_TESTS_UNIT_HELPERS_H
#define BREVIA_TESTS_UNIT_HELPERS_H

#include <cstdint>
#include <functional>
#include <string>

// A fresh directory under TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// FNV-1a over the file's bytes; 0 for a file that cannot be read.
uint64_t FileHash(const std::string& path);

// Runs body in a forked child whose files may grow to at most limit bytes
// (writes past it fail with EFBIG instead of raising SIGXFSZ). Returns the
// child's exit status, or -1 when it did not exit normally.
int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& body);

#endif
