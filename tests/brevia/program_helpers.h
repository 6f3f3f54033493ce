// Running the built brevia in temporary directories: with pipes (exact
// bytes, no colours) or on a pseudo-terminal (colours, keys, Ctrl-C).
#ifndef BREVIA_TESTS_PROGRAM_HELPERS_H
#define BREVIA_TESTS_PROGRAM_HELPERS_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "unit_helpers.h"

// brevia and plica copied side by side into a directory of their own. Without
// a built plica, a stand-in that never answers takes its place, for tests that
// do not run it.
struct Installation {
  std::string dir;
  std::string brevia;
  std::string plica;
};
bool BreviaBuilt();
bool ProgramsBuilt();
const Installation& Installed();

#define REQUIRE_BREVIA()                                       \
  do {                                                         \
    if (!BreviaBuilt()) GTEST_SKIP() << "brevia is not built"; \
  } while (0)
#define REQUIRE_PROGRAMS()                                                  \
  do {                                                                      \
    if (!ProgramsBuilt()) GTEST_SKIP() << "brevia and plica are not built"; \
  } while (0)

void CopyFile(const std::string& from, const std::string& to);
// Copies brevia alone into dir (for installations without plica beside it).
std::string InstallBreviaOnly(const std::string& dir);
// Writes an executable shell script named plica into dir.
void WriteScriptPlica(const std::string& dir, const std::string& body);

struct RunSpec {
  std::string program;  // default: the installed brevia
  std::vector<std::string> args;
  std::string cwd;
  std::string input;  // piped runs: standard input, then its end
  std::vector<std::pair<std::string, std::string>>
      env;  // NO_COLOR and BREVIA are unset unless given
  long address_space_limit = -1;
  long file_size_limit = -1;
  bool unprivileged = false;   // run as nobody, so that permissions bind
  bool output_closed = false;  // piped runs: nobody reads standard output
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// A run that has not ended after a minute is killed (status 128 + 9).
Outcome RunPiped(const RunSpec& run);

// A run on a pseudo-terminal. Output processing is off, so the bytes read
// are exactly those the programs wrote.
class PtyRun {
 public:
  explicit PtyRun(const RunSpec& run);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads until text has appeared (after from) or the time is up.
  bool WaitFor(const std::string& text, size_t from = 0, int ms = 20000);
  // Waits until the terminal reads keys without echo, then sends the bytes.
  bool SendKeys(const std::string& keys, int ms = 20000);
  // Waits for the end and reads what is left.
  Outcome Finish(int ms = 60000);
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

 private:
  bool ReadSome(int ms);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  int status_ = -1;
};

// A stand-in plica that copies its input to its output and answers 0 (or 3
// when the copy fails), for tests about brevia's own handling.
extern const char kCopyingPlica[];

// A packed file as brevia writes it with the copying plica: the scrambled
// payload of the GIF. Runs the conversion in dir, brevia's way.
bool MakeCopiedPacked(const std::string& dir, const std::string& gif, const std::string& brv);

// The payload (version byte, comment field, BMP) of a GIF, made in dir.
std::string PayloadOf(const std::string& dir, const std::string& gif);

// The SGR sequence the console sends for a text colour on a terminal.
std::string Sgr(int colour);

#endif
