#include "spawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// The child being waited for, and the first signal passed on to it; read and
// written in signal context.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t first_passed_on = 0;

extern "C" void pass_on(int signal_number) {
  if (first_passed_on == 0) first_passed_on = signal_number;
  const pid_t child = running_child;
  if (child > 0) kill(child, signal_number);
}

sigset_t interrupt_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// In the child between fork and exec: async-signal-safe calls only. Reports
// why exec failed through the pipe and never returns.
[[noreturn]] void start_child(const char* program, char* const* argv, pid_t parent, int report) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &defaults, nullptr);
  // Ends the child with its parent. The parent may already have gone before
  // this took effect: then the child is an orphan and must not start at all.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program, argv, environ);
  const int error = errno;
  [[maybe_unused]] ssize_t written = write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                int* passed_on) {
  if (passed_on != nullptr) *passed_on = 0;
  std::vector<char*> argv;
  if (arguments.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return RUN_NOT_STARTED;

  // The signals are held until the child's number is known, so that none
  // that arrives in between is lost; the child gets its own dispositions.
  const sigset_t interrupts = interrupt_signals();
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &interrupts, &old_mask);
  struct sigaction ignore {
  }, forward{}, old_interrupt{}, old_terminate{}, old_hang_up{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  forward.sa_handler = pass_on;
  forward.sa_mask = interrupts;
  forward.sa_flags = SA_RESTART;
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGTERM, &forward, &old_terminate);
  sigaction(SIGHUP, &forward, &old_hang_up);
  first_passed_on = 0;

  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) start_child(program.c_str(), argv.data(), parent, report[1]);
  close(report[1]);
  int result = RUN_NOT_STARTED;
  if (child > 0) {
    running_child = child;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int error = 0;
    ssize_t got;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    running_child = 0;
    if (got == static_cast<ssize_t>(sizeof error)) {
      result = RUN_NOT_STARTED;
    } else if (waited == child) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : RUN_KILLED;
    }
  } else {
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  }
  close(report[0]);

  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGTERM, &old_terminate, nullptr);
  sigaction(SIGHUP, &old_hang_up, nullptr);
  if (passed_on != nullptr) *passed_on = first_passed_on;
  return result;
}

namespace {

bool executable_file(const std::string& path) {
  struct stat facts;
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The directory a shell would have run a bare command name from: the first
// entry of PATH holding an executable file of that name, an empty entry
// standing for the current directory.
std::string directory_in_path(const std::string& name) {
  std::string path;
  if (const char* value = std::getenv("PATH")) {
    path = value;
  } else {
    char fallback[256];
    const size_t length = confstr(_CS_PATH, fallback, sizeof fallback);
    if (length > 0 && length <= sizeof fallback) path = fallback;
  }
  for (size_t start = 0;;) {
    const size_t colon = path.find(':', start);
    const std::string entry =
        path.substr(start, colon == std::string::npos ? colon : colon - start);
    const std::string directory = entry.empty() ? std::string(".") : entry;
    if (executable_file(directory + "/" + name)) return directory;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

}  // namespace

std::string program_directory(const char* argv0, const char* self_link) {
  char link[PATH_MAX];
  const ssize_t size = ::readlink(self_link, link, sizeof link - 1);
  std::string path;
  if (size > 0) {
    path.assign(link, static_cast<size_t>(size));
  } else if (argv0 != nullptr && argv0[0] != '\0') {
    path = argv0;
    // Started through PATH: the program's directory is where the search found it.
    if (path.find('/') == std::string::npos) return directory_in_path(path);
  } else {
    return {};
  }
  const size_t slash = path.rfind('/');
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
