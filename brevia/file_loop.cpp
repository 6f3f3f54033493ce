#include "file_loop.h"

#include <cstdio>

#include "pipelines.h"
#include "run_report.h"
#include "screen.h"
#include "state.h"
#include "work_files.h"

namespace {

// The handling of one found file. Returns kGoOn, or the exit status when the
// run cannot go on.
RunStatus HandleFoundFile(const std::string& path) {
  std::FILE* f1 = std::fopen(path.c_str(), "rb");
  if (!f1) {
    FailureOutput(Compose("Can't open '%s'.\n", Shown(szFileName).c_str()));
    return kGoOn;
  }
  std::fclose(f1);
  // Long names may hold several dots: the extension follows the last one.
  const size_t dot = szFileName.rfind('.');
  if (dot == std::string::npos) {
    FailureOutput(
        Compose("    File '%s' must have an extension of 'gif'.\n\r", Shown(szFileName).c_str()));
    return kGoOn;
  }
  const std::string szBase = szFileName.substr(0, dot);
  const std::string szExtension = szFileName.substr(dot + 1);
  if (szExtension == "brv") return RestoreFile(path, szFileName, szBase);
  if (szExtension == "gif") return PackFile(path, szFileName, szBase);
  FailureOutput(Compose("Don't know what to do with '%s'.\n", Shown(szFileName).c_str()));
  return kGoOn;
}

}  // namespace

void StringToLower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void NextArgument() {
  iDone = Directory.next() ? 0 : 1;
  if (iDone == 0) {
    szFileName = Directory.name();
    StringToLower(szFileName);
  }
}

int FileLoop(int argc, char** argv) {
  SetColour(kCyan);
  if (!LockWorkingFiles()) return kExitFailure;
  StartOfRun();
  for (iArgNumber = 1; iArgNumber < argc; ++iArgNumber) {
    iDone = Directory.first(argv[iArgNumber]) ? 0 : 1;
    if (iDone) {
      ErrorMessage(kMessageCantProcess, argv[iArgNumber]);
      continue;
    }
    szFileName = Directory.name();
    StringToLower(szFileName);
    while (iDone == 0) {
      const RunStatus status = HandleFoundFile(Directory.path());
      if (status != kGoOn) return status;
      NextArgument();
    }
  }
  return EndOfRun();
}
