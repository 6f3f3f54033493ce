#include "startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "compressor.h"
#include "convert.h"
#include "platform/memory.h"
#include "platform/spawn.h"
#include "plica/protocol.h"
#include "screen.h"
#include "state.h"
#include "work_files.h"

namespace {

void ShowBanner() {
  Print("                         ");
  SetBackground(15);
  SetColour(kBlue);
  Print(Compose("Brevia Version %s\n\r", kVersion));
  SetBackground(0);
  SetColour(kYellow);
  Print("                     Lossless shrinking of GIF images\n\n\n\r");
}

bool gWarned = false;

// BREVIA_THREADS is plica's to read; a setting plica would pass over is
// said once here, as it would otherwise be ignored without a word.
void CheckThreadSetting() {
  const char* text = std::getenv(plica::kThreadsVariable);
  if (text == nullptr || *text == '\0' || plica::is_thread_count(text)) return;
  ErrorOutput(
      Compose("BREVIA_THREADS='%s' is no number of threads; plica takes the cores it "
              "may run on, at most %zu.\n\r",
              Shown(text).c_str(), plica::kDefaultThreadsMost));
  gWarned = true;
}

// BREVIA_MAX_PIXELS, when set, replaces the default pixel limit; a value
// that is no whole number above 0 is reported and changes nothing.
void TakePixelLimit() {
  const char* text = std::getenv("BREVIA_MAX_PIXELS");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  errno = 0;
  const unsigned long long most = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || most == 0 || *text < '0' || *text > '9') {
    ErrorOutput(Compose("BREVIA_MAX_PIXELS='%s' is no number of pixels; the limit stays %llu.\n\r",
                        Shown(text).c_str(), static_cast<unsigned long long>(PixelLimit())));
    gWarned = true;
    return;
  }
  SetPixelLimit(most);
}

void ReportPlicaMissing() {
  ErrorOutput("You are attempting to run this program without the accompanying\n\r");
  ErrorOutput(
      Compose("%cplica.exe%c file.  Please copy it to the directory where Brevia.exe\n\r", 34, 34));
  ErrorOutput("resides on your disk or define the environment variable BREVIA to\n\r");
  ErrorOutput("point there.\n\r");
}

}  // namespace

bool StartUpWarned() { return gWarned; }

bool MemoryIsEnough(uint32_t obtainable) {
  return uint64_t{obtainable} + kMemoryAllowance >= kMemoryThreshold;
}

bool PlicaIn(const std::string& directory) {
  const std::string program = directory + "/" + kPlicaName;
  // Non-blocking, so that a FIFO standing there cannot hold the start-up.
  const int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

RunStatus StartUp(int argc, char** argv) {
  Screen().clear_screen();
  if (!MemoryIsEnough(platform::obtainable_heap_bytes())) {
    ErrorOutput("You don't have enough memory to run Brevia.  You need at least 350K.\n\r");
    return kExitFailure;
  }
  if (argc < 2) {
    ErrorOutput("Syntax is: brevia [? | {GIF file(s)} | {BRV file(s)}]\n\r");
    ErrorOutput("\nbrevia ? for help.\n");
    return kExitFailure;
  }
  InstallControlC();
  // When brevia's own directory cannot be known, plica is looked for only
  // where BREVIA says: never in whatever directory is being processed.
  szInstallDir = platform::program_directory(argv[0]);
  if (!szInstallDir.empty() && PlicaIn(szInstallDir + "/" + kPlicaFromBin)) {
    iPlicaFlag = 2;
  } else if (!szInstallDir.empty() && PlicaIn(szInstallDir)) {
    iPlicaFlag = 0;
  } else if (const char* elsewhere = std::getenv("BREVIA"); elsewhere && PlicaIn(elsewhere)) {
    iPlicaFlag = 1;
  } else {
    ReportPlicaMissing();
    return kExitFailure;
  }
  ShowBanner();
  TakePixelLimit();
  CheckThreadSetting();
  return kGoOn;
}
