// Files for tests, benchmarks and fuzz targets: a directory of their own and
// whole files read and written in one call.
#ifndef BREVIA_TESTS_SUPPORT_FILES_H
#define BREVIA_TESTS_SUPPORT_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at
// the end. Throws std::runtime_error when it cannot be made.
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

// One directory for the whole process, made at first use and removed when the
// process ends: for fuzz targets, whose code under test reads files by name.
const TempDir& ScratchDir();
// Writes the bytes to the file name in ScratchDir and returns its path.
std::string ScratchFile(const std::string& name, const uint8_t* data, std::size_t size);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Writes the file afresh; throws std::runtime_error when that fails.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size);

// A file with no name, in memory, open for reading and writing; it goes
// with its fclose. Aborts when none can be had: no caller can go on without.
std::FILE* MemoryFile();
// Everything the stream holds, read from its start after a flush.
std::string ReadAll(std::FILE* file);
std::vector<uint8_t> ReadAllBytes(std::FILE* file);

bool FileExists(const std::string& path);
// The file's length in bytes, following links; -1 when it cannot be found.
long FileSize(const std::string& path);
// FNV-1a over the file's bytes; 0 for a file that cannot be read.
uint64_t FileHash(const std::string& path);

// The paths of the regular files named *.gif in dir, in name order; none when
// dir is absent.
std::vector<std::string> GifsIn(const std::string& dir);

// size bytes from a generator seeded with seed: the same bytes every run.
std::string RandomBytes(std::size_t size, unsigned seed);

#endif
