#include "work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/lock.h"
#include "run_report.h"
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

// The lock file, where the directory needs one, goes once nothing is left to do.
void ReleaseWorkingFiles() { platform::release_directory_lock(); }

}  // namespace

bool LockWorkingFiles() {
  // Two runs sharing the working files pack one file's pixels into another's
  // result, so a run that cannot have the lock works nowhere.
  if (!platform::lock_directory(".", SayWaiting)) {
    ErrorOutput(Compose("    Couldn't lock this directory against other runs of Brevia: %s.\n\r",
                        std::strerror(errno)));
    return false;
  }
  gOwnsWorkingFiles = 1;
  std::atexit(ReleaseWorkingFiles);
  // The working files hold a private image's pixels as plainly as the image
  // itself, so every file this run and its plica make is their user's alone;
  // a result takes its source's permissions explicitly as it gets its name.
  umask(077);
  // What a killed writer left half-written under a hidden name of ours
  // (where no unnamed file could be made) goes now that no run of ours
  // works here; a plica still writing holds its file and keeps it.
  platform::remove_abandoned_results(".");
  return true;
}

void RemoveWorkFiles() {
  unlink(kBmpTemp);
  unlink(kStreamTemp);
}

bool ReplaceBmpTemp() {
  unlink(kBmpTemp);
  if (std::rename(kStreamTemp, kBmpTemp) == 0) return true;
  FailureOutput(Compose("\n\r    Couldn't rename '%s' to '%s': %s.\n\r", kStreamTemp, kBmpTemp,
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
  platform::remove_unfinished_result();
  if (gOwnsWorkingFiles) {
    DeleteWorkingFiles();
    platform::release_directory_lock();
  }
  platform::restore_terminal();
  platform::end_by_signal(platform::interrupt_signal());
}

void InstallControlC() {
  gResetOnInterrupt = Screen().is_terminal() ? 1 : 0;
  platform::install_interrupt_handler(ControlC);
}
