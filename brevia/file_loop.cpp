#include "file_loop.h"

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
  std::string szBase = szFileName.substr(0, dot);
  // --beside: the result goes into the source's own directory; --test and
  // --list show where each file lies.
  if (const size_t slash = path.rfind('/');
      (iBeside || iCheckOnly != kCheckNone) && slash != std::string::npos)
    szBase = path.substr(0, slash + 1) + szBase;
  const std::string szExtension = szFileName.substr(dot + 1);
  if (szExtension == "brv") return RestoreFile(path, szFileName, szBase);
  if (szExtension == "gif") return PackFile(path, szFileName, szBase);
  FailureOutput(Compose("Don't know what to do with '%s'.\n", Shown(szFileName).c_str()));
  return kGoOn;
}

// -r: the GIF and packed files in a directory and below it, hidden names and
// symbolic links passed over, gathered before any is handled, so that the
// results written into the tree are not taken up as sources.
std::vector<std::string>* gWalked = nullptr;

int TakeWalked(const char* path, const struct stat* info, int type, FTW* at) {
  const char* name = path + at->base;
  if (at->level > 0 && name[0] == '.') return type == FTW_D ? FTW_SKIP_SUBTREE : FTW_CONTINUE;
  if (type == FTW_F && S_ISREG(info->st_mode)) {
    std::string lower = name;
    StringToLower(lower);
    if (lower.ends_with(".gif") || lower.ends_with(".brv")) gWalked->push_back(path);
  }
  return FTW_CONTINUE;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> FilesBelow(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  std::vector<std::string> found;
  gWalked = &found;
  nftw(directory.c_str(), TakeWalked, 16, FTW_PHYS | FTW_ACTIONRETVAL);
  gWalked = nullptr;
  std::sort(found.begin(), found.end());
  return found;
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
    if (iRecursive && IsDirectory(argv[iArgNumber])) {
      const std::vector<std::string> found = FilesBelow(argv[iArgNumber]);
      if (found.empty()) ErrorMessage(kMessageCantProcess, argv[iArgNumber]);
      for (const std::string& path : found) {
        szFileName = path.substr(path.rfind('/') + 1);
        StringToLower(szFileName);
        const RunStatus status = HandleFoundFile(path);
        if (status != kGoOn) return status;
      }
      continue;
    }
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
