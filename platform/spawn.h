// Starting another program directly (no shell) and waiting for it.
#ifndef BREVIA_PLATFORM_SPAWN_H
#define BREVIA_PLATFORM_SPAWN_H

#include <string>
#include <vector>

namespace platform {

enum : int {
  RUN_NOT_STARTED = -1,  // the program could not be started
  RUN_KILLED = -2,       // it ended through a signal
};

// Runs program with the arguments and waits for it. arguments is the whole
// argument vector, argument 0 (the program's path) included; when it is empty,
// program stands as argument 0. The program is a path: no shell and no PATH
// lookup is involved, so no argument can change what runs. While it runs,
// SIGINT and SIGTERM are ignored here and left to the child, which starts with
// the default dispositions. Returns the exit status 0..255, RUN_NOT_STARTED or
// RUN_KILLED.
int run_program(const std::string& program, const std::vector<std::string>& arguments);

// The directory of the running program file (readlink of /proc/self/exe),
// falling back to the directory part of argv0, then to ".".
std::string program_directory(const char* argv0);

}  // namespace platform

#endif
