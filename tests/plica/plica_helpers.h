// Running the built plica in a temporary directory, and the files around it.
#ifndef BREVIA_TESTS_PLICA_PLICA_HELPERS_H
#define BREVIA_TESTS_PLICA_PLICA_HELPERS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);
std::string random_bytes(size_t size, unsigned seed);
// Text-like bytes that compress well but not trivially.
std::string wordy_bytes(size_t size, unsigned seed);

struct RunOptions {
  bool terminal = false;    // standard error (and output) a pseudo-terminal
  int limit_resource = -1;  // RLIMIT_AS or RLIMIT_DATA lowered before exec
  rlim_t limit = 0;
};

struct PlicaRun {
  int status = -1;    // exit status, or -1 when plica did not exit normally
  std::string shown;  // what reached standard output and standard error
  bool has_results = false;
  std::string results;  // the contents of results.dat
};

// Runs plica in dir with the arguments after the program name.
PlicaRun run_plica(const fs::path& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});

// Starts plica without waiting, for the interrupt test: its output goes to
// /dev/null, or to a pseudo-terminal whose master side is put in *terminal.
pid_t start_plica(const fs::path& dir, const std::vector<std::string>& arguments,
                  int* terminal = nullptr);
// Everything a pseudo-terminal's master side still has to give.
std::string drain(int fd);

// The frames of a packed stream; empty and false when the layout is broken.
struct Frame {
  uint16_t length;
  std::string block;
};
bool split_frames(const std::string& stream, std::vector<Frame>& frames);

#endif
