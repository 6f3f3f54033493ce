// brevia: shrinks GIF files into packed files (.brv) and restores them.
#include <csignal>
#include <string_view>

#include "file_loop.h"
#include "help.h"
#include "output.h"
#include "startup.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill a run halfway through a file.
  std::signal(SIGPIPE, SIG_IGN);
  int status = StartUp(argc, argv);
  if (status == kGoOn)
    status = std::string_view(argv[1]) == kHelpRequest ? HelpMenu() : FileLoop(argc, argv);
  ResetScreen();
  return status;
}
