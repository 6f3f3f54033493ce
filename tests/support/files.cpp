/*
 * Provides temporary directories, in-memory files and whole-file reads and writes for tests. The
 * string and vector writers end in the pointer form of WriteBytes, the one place where a failed
 * write throws; the byte readers copy what ReadFile or ReadAll returns. Asking about a missing
 * path does not throw: it gives an empty result, 0, -1 or false.
 */
#include "files.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brevia-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; pattern stays
  // whole for the error message.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = name.data();
}

TempDir::~TempDir() {
  // The error_code overloads report failure without throwing, which a destructor must not do.
  std::error_code ignored;
  // A test may have made the directory read-only.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

const TempDir& ScratchDir() {
  // Made once, even when several threads make the first call together.
  static const TempDir dir;
  return dir;
}

std::string ScratchFile(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() / name;
  WriteBytes(path, data, size);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so a full disk shows in the check below instead of being lost in
  // the stream's destructor.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

std::FILE* MemoryFile() {
  const int fd = memfd_create("brevia-test", MFD_CLOEXEC);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w+b");
  if (file == nullptr) std::abort();
  return file;
}

std::string ReadAll(std::FILE* file) {
  // Bytes still buffered from writing must reach the file before it is read back. The stream is
  // left at its end.
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, got);
  return bytes;
}

std::vector<uint8_t> ReadAllBytes(std::FILE* file) {
  const std::string bytes = ReadAll(file);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

uint64_t FileHash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  // An empty file that opens gives this starting value, so it differs from the 0 of an unreadable
  // one.
  uint64_t hash = 14695981039346656037ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    // Without the cast, a byte above 127 could be sign-extended and flip the upper bits of the
    // hash too.
    hash = (hash ^ static_cast<unsigned char>(*it)) * 1099511628211ull;
  }
  return hash;
}

std::vector<std::string> GifsIn(const std::string& dir) {
  std::vector<std::string> gifs;
  std::error_code absent;
  // With an error code, a directory that cannot be opened gives the end iterator, so the loop does
  // not run.
  for (const auto& entry : std::filesystem::directory_iterator(dir, absent))
    if (entry.is_regular_file() && entry.path().extension() == ".gif")
      gifs.push_back(entry.path().string());
  // Directory order is unspecified; sorting makes it the same on every machine.
  std::sort(gifs.begin(), gifs.end());
  return gifs;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes with any library.
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine() & 0xFF);
  return bytes;
}
