// brevia: shrinks GIF files into packed files (.brv) and restores them.
#include <csignal>
#include <string_view>
#include <vector>

#include "file_loop.h"
#include "help.h"
#include "options.h"
#include "platform/interrupt.h"
#include "platform/lock.h"
#include "screen.h"
#include "startup.h"
#include "state.h"

int main(int argc, char** argv) {
  int first_pattern = 1;
  bool options_ended = false;
  if (const int status = ReadOptions(argc, argv, first_pattern, options_ended); status != kGoOn)
    return status;
  // From here on the stages see argument 0 and the patterns alone.
  std::vector<char*> patterns{argv[0]};
  patterns.insert(patterns.end(), argv + first_pattern, argv + argc);
  patterns.push_back(nullptr);
  const int count = static_cast<int>(patterns.size()) - 1;
  char** const args = patterns.data();

  // A reader that goes away must not kill a run halfway through a file.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails with EFBIG and takes the ordinary
  // failure path, instead of the signal ending the run halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = StartUp(count, args);
  if (status == kGoOn) {
    const bool help = !options_ended && std::string_view(args[1]) == kHelpRequest;
    status = help ? HelpMenu(StartUpWarned()) : FileLoop(count, args);
  }
  ResetScreen();
  if (status == kEndBySignal) {
    // Ending by the signal skips the exit handlers, which would remove the
    // lock file of a directory that cannot be listed.
    platform::release_directory_lock();
    platform::end_by_signal(iStopSignal);
  }
  return status;
}
