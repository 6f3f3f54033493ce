#include "spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

extern char** environ;

namespace platform {

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  if (arguments.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child starts with default dispositions and nothing blocked, whatever
  // this process has set up, so that an interrupt reaches it.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return RUN_NOT_STARTED;
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The child handles an interrupt while it runs; this process waits for its answer.
  struct sigaction ignore {
  }, old_interrupt{}, old_terminate{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGTERM, &ignore, &old_terminate);

  pid_t child;
  int result = RUN_NOT_STARTED;
  if (posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ) == 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) {
      if (WIFEXITED(status))
        result = WEXITSTATUS(status);
      else
        result = RUN_KILLED;
    }
  }

  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGTERM, &old_terminate, nullptr);
  posix_spawnattr_destroy(&attributes);
  return result;
}

std::string program_directory(const char* argv0) {
  char link[PATH_MAX];
  ssize_t size = ::readlink("/proc/self/exe", link, sizeof link - 1);
  std::string path;
  if (size > 0) {
    path.assign(link, static_cast<size_t>(size));
  } else if (argv0 != nullptr) {
    path = argv0;
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
