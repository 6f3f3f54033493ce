#include "spawn.h"

#include <sched.h>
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

// SIGINT that the terminal sent (Ctrl-C) has reached the whole foreground
// group, the child too, which answers it itself; one sent to this process
// alone (kill, a supervisor, timeout -s INT) is passed on like the others, so
// that either way the child sees it once. It is reported either way: a child
// past the point where it stops (finishing its output) ends as if it had
// never had it, and the caller must stop all the same.
extern "C" void pass_on_interrupt(int signal_number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) {
    if (first_passed_on == 0) first_passed_on = signal_number;
    return;
  }
  pass_on(signal_number);
}

sigset_t interrupt_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Room for start_child and the library calls it makes, sanitizers' included.
constexpr size_t kChildStackSize = 64 * 1024;

// What the child is started with. The child shares this process's memory
// until it has called exec (vfork semantics), so it writes why exec failed
// straight into exec_error.
struct ChildStart {
  const char* program;
  char* const* argv;
  pid_t parent;
  int exec_error;
};

// In the child, on its own stack in this process's memory, while the parent
// waits: async-signal-safe calls only, and nothing that would change what the
// parent finds (no allocation, no stdio). Every signal is held on the way in;
// each one caught here gets its default disposition before any is let through,
// so that none of the parent's handlers can run on its memory, and SIGINT,
// SIGTERM and SIGHUP get theirs whatever they were.
int start_child(void* argument) {
  ChildStart& start = *static_cast<ChildStart*>(argument);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current {};
    const bool interrupt =
        signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP;
    if (interrupt || (sigaction(signal_number, nullptr, &current) == 0 &&
                      current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
      sigaction(signal_number, &defaults, nullptr);
  }
  // Ends the child with its parent. The parent may already have gone before
  // this took effect: then the child is an orphan and must not start at all.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != start.parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start.program, start.argv, environ);
  start.exec_error = errno != 0 ? errno : ENOEXEC;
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

  // The signals are held until the child's number is known, so that none
  // that arrives in between is lost, and in the child until it has its own
  // dispositions.
  const sigset_t interrupts = interrupt_signals();
  sigset_t all, old_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old_mask);
  struct sigaction forward_interrupt {
  }, forward{}, old_interrupt{}, old_terminate{}, old_hang_up{};
  forward_interrupt.sa_sigaction = pass_on_interrupt;
  forward_interrupt.sa_mask = interrupts;
  forward_interrupt.sa_flags = SA_RESTART | SA_SIGINFO;
  forward.sa_handler = pass_on;
  forward.sa_mask = interrupts;
  forward.sa_flags = SA_RESTART;
  sigaction(SIGINT, &forward_interrupt, &old_interrupt);
  sigaction(SIGTERM, &forward, &old_terminate);
  sigaction(SIGHUP, &forward, &old_hang_up);
  first_passed_on = 0;

  // vfork semantics: the child borrows this process's memory instead of
  // copying its page tables, and this thread resumes only once the child has
  // called exec or ended, so exec_error is final by then. The child's stack is
  // a part of this frame that nothing else uses meanwhile.
  ChildStart start{program.c_str(), argv.data(), getpid(), 0};
  alignas(64) char child_stack[kChildStackSize];
  const pid_t child = clone(start_child, child_stack + sizeof child_stack,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int result = RUN_NOT_STARTED;
  if (child > 0) {
    running_child = child;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    running_child = 0;
    if (start.exec_error != 0) {
      result = RUN_NOT_STARTED;
    } else if (waited == child) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : RUN_KILLED;
    }
  } else {
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  }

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
