// Running a child program the way a user would: through pipes (exact bytes,
// no terminal) or on a pseudo-terminal (colours, keys, Ctrl-C); and a bare
// pseudo-terminal for code that runs in the test's own process.
#ifndef BREVIA_TESTS_SUPPORT_CHILD_H
#define BREVIA_TESTS_SUPPORT_CHILD_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ChildCommand {
  std::string program;            // the path of the program
  std::vector<std::string> args;  // after the program's own name
  std::string cwd;                // empty: the test's own
  std::string input;              // piped runs: standard input, then its end
  // Added to the environment, from which NO_COLOR and BREVIA are taken out;
  // TERM is xterm unless given here.
  std::vector<std::pair<std::string, std::string>> env;
  long address_space_limit = -1;  // RLIMIT_AS
  long data_limit = -1;           // RLIMIT_DATA
  long file_size_limit = -1;      // RLIMIT_FSIZE; SIGXFSZ is left at its default
  bool unprivileged = false;      // run as nobody, so that permissions bind
  // In a mount namespace of its own with an empty /proc, as where no unnamed
  // file can be made; it ends with kCannotHideProc where that cannot be had.
  bool without_proc = false;
  bool output_closed = false;  // piped runs: nobody reads standard output
};

inline constexpr int kCannotHideProc = 118;

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;  // on a terminal: everything shown
  std::string err;
};

// A started child. Through pipes it reads standard output and standard error
// apart; on a terminal (25 x 80, output processing off, so the bytes read are
// exactly those written) both arrive as one. A child still running when the
// object goes is killed.
class ChildRun {
 public:
  enum class Via { kPipes, kTerminal };
  ChildRun(const ChildCommand& run, Via via);
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // On a terminal: reads until text has appeared (after from) or the time is up.
  bool WaitFor(const std::string& text, size_t from = 0, int ms = 20000);
  // On a terminal: waits until it reads keys without echo, then sends them.
  bool SendKeys(const std::string& keys, int ms = 20000);
  // Waits for the end and reads what is left: through pipes until both
  // outputs close (killing a child silent for ms), on a terminal for at most
  // ms in all (status 200 when it had to be killed).
  Outcome Finish(int ms = 60000);

  const std::string& output() const { return out_; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

 private:
  bool ReadSome(int ms);
  Outcome FinishPiped(int ms);
  std::string input_;
  bool output_closed_ = false;
  int master_ = -1;                          // the terminal's master side
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;  // the pipes' parent ends
  pid_t pid_ = -1;
  std::string out_, err_text_;
  int status_ = -1;
};

// A whole run through pipes.
Outcome RunPiped(const ChildCommand& run);

// Runs body in a forked child whose files may grow to at most limit bytes
// (writes past it fail with EFBIG instead of raising SIGXFSZ). Returns the
// child's exit status, or -1 when it did not exit normally.
int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& body);

// A pseudo-terminal without a child: the slave side stands in for the user's
// terminal, the master side for the user typing and the screen.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;

  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }
  void type(const std::string& keys) const;
  // Everything that reaches the screen until it stays quiet for quiet_ms.
  std::string screen(int quiet_ms = 100) const;
};

#endif
