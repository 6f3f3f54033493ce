#include "work_files.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/lock.h"
#include "screen.h"

namespace {

// Whether this run holds the directory's working files. Until it does they
// may be another run's, which an interrupt must leave alone.
volatile std::sig_atomic_t gOwnsWorkingFiles = 0;
// Whether ControlC should hand the terminal back in its default attributes.
volatile std::sig_atomic_t gResetOnInterrupt = 0;

void DeleteWorkingFiles() {
  for (const char* name : kWorkingFiles) unlink(name);
}

void SayWaiting() {
  Print("    Another run of Brevia is working in this directory; waiting for it to end...\n\r");
}

}  // namespace

void LockWorkingFiles() {
  // Without locks on this file system the run goes on unguarded, as it
  // always did; a directory that cannot be opened cannot be searched either.
  platform::lock_directory(".", SayWaiting);
  gOwnsWorkingFiles = 1;
}

void RemoveWorkFiles() {
  unlink(kBmpTemp);
  unlink(kStreamTemp);
}

bool ReplaceBmpTemp() {
  unlink(kBmpTemp);
  if (std::rename(kStreamTemp, kBmpTemp) == 0) return true;
  ErrorOutput(Compose("\n\r    Couldn't rename '%s' to '%s': %s.\n\r", kStreamTemp, kBmpTemp,
                      std::strerror(errno)));
  RemoveWorkFiles();
  return false;
}

void CleanUp() {
  SetColour(kWhite);
  DeleteWorkingFiles();
}

// Signal context: unlink, write, tcsetattr (inside restore_terminal), _exit.
void ControlC() {
  // CleanUp's white, as the console sends colour 15, then the terminal's
  // default attributes; the console itself formats, which a handler must not.
  if (gResetOnInterrupt) {
    static const char kWhiteThenReset[] = "\x1b[25;97m\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, kWhiteThenReset, sizeof kWhiteThenReset - 1);
    (void)ignored;
  }
  if (gOwnsWorkingFiles) DeleteWorkingFiles();
  platform::remove_unfinished_result();
  platform::restore_terminal();
  _exit(0);
}

void InstallControlC() {
  gResetOnInterrupt = Screen().is_terminal() ? 1 : 0;
  platform::install_interrupt_handler(ControlC);
}
