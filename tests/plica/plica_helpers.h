// Running the built plica in a temporary directory, and the files around it.
#ifndef BREVIA_TESTS_PLICA_PLICA_HELPERS_H
#define BREVIA_TESTS_PLICA_PLICA_HELPERS_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

// Text-like bytes that compress well but not trivially.
std::string wordy_bytes(size_t size, unsigned seed);

struct RunOptions {
  bool terminal = false;      // standard error (and output) a pseudo-terminal
  long data_limit = -1;       // RLIMIT_DATA lowered before exec
  long file_size_limit = -1;  // RLIMIT_FSIZE lowered before exec
  // Set in plica's environment (BREVIA_THREADS, say).
  std::vector<std::pair<std::string, std::string>> environment;
};

struct PlicaRun {
  int status = -1;    // exit status, or 128 + the signal
  std::string shown;  // what reached standard output and standard error
  bool has_results = false;
  std::string results;  // the contents of results.dat
};

// How plica is run in dir with the arguments after the program name.
ChildCommand plica_command(const std::string& dir, const std::vector<std::string>& arguments,
                           const RunOptions& options = {});

// Runs plica in dir with the arguments after the program name.
PlicaRun run_plica(const std::string& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options = {});

// Sends signal_number to the running plica while it is held still (stopped
// and then continued), so that the test knows what the signal met: true when
// plica's main thread took interrupts at that moment and it had not yet read
// input to its end, so the run must end as interrupted; false when it held
// them (while starting its workers, or past the point where the stream is
// whole, from where the run finishes), had read all or had ended already: a
// loaded machine let it get there first and the trial says nothing.
bool interrupt_while_stopped(pid_t pid, int signal_number, const std::string& input);

// An in-memory file (MemoryFile) holding bytes, at its start, for driving the
// framing and the pool directly.
std::FILE* file_holding(const std::string& bytes);

// The frames of a packed stream; empty and false when the layout is broken.
struct Frame {
  uint16_t length;
  std::string block;
};
bool split_frames(const std::string& stream, std::vector<Frame>& frames);

#endif
