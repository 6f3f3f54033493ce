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
// lookup is involved, so no argument can change what runs. The child starts
// with the default dispositions of SIGINT, SIGTERM and SIGHUP and nothing
// blocked, and it is sent SIGTERM should this process end before it (a kill,
// a crash), so that it never outlives its parent. While it runs, SIGINT,
// SIGTERM and SIGHUP sent to this process are passed on to the child, but a
// SIGINT from the terminal (Ctrl-C) is left to the child, which the terminal
// sends it too; the first of these signals received while waiting, that
// Ctrl-C included, is stored in *passed_on (0 when none), so that the caller
// can end by it whatever the child made of it. Returns the exit status 0..255,
// RUN_NOT_STARTED or RUN_KILLED.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                int* passed_on = nullptr);

// The directory of the running program file: readlink of /proc/self/exe;
// without /proc, the directory part of argv0, or for a bare name the
// directory in PATH that holds it, searched as a shell does. Empty when it
// cannot be known.
std::string program_directory(const char* argv0, const char* self_link = "/proc/self/exe");

}  // namespace platform

#endif
