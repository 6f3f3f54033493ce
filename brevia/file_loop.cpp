#include "file_loop.h"

#include <cstdio>

#include "output.h"
#include "pipelines.h"
#include "platform/keys.h"

int iArgNumber = 0;
platform::DirectorySearch Directory;
int16_t iDone = 1;
std::string szFileName;

namespace {

int16_t iOverwriteAll = 0;

// The handling of one found file. Returns kGoOn, or the exit status when the
// run cannot go on.
int HandleFoundFile(const std::string& path) {
  std::FILE* f1 = std::fopen(path.c_str(), "rb");
  if (!f1) {
    ErrorOutput(Compose("Can't open '%s'.\n", szFileName.c_str()));
    return kGoOn;
  }
  std::fclose(f1);
  // Long names may hold several dots: the extension follows the last one.
  const size_t dot = szFileName.rfind('.');
  if (dot == std::string::npos) {
    ErrorOutput(Compose("    File '%s' must have an extension of 'gif'.\n\r", szFileName.c_str()));
    return kGoOn;
  }
  const std::string szBase = szFileName.substr(0, dot);
  const std::string szExtension = szFileName.substr(dot + 1);
  if (szExtension == "brv") return RestoreFile(path, szBase);
  if (szExtension == "gif") return PackFile(path, szBase);
  ErrorOutput(Compose("Don't know what to do with '%s'.\n", szFileName.c_str()));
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

int YesNoKey() {
  for (;;) {
    const int key = platform::read_key();
    switch (key) {
      case platform::KEY_EOF:
        return 'n';
      case 'n':
      case 'N':
      case 'y':
      case 'Y':
      case 'a':
      case 'A':
        return key;
      default:
        break;
    }
  }
}

bool MayWriteOver(const std::string& target, const char* question) {
  if (iOverwriteAll) return true;
  ErrorOutput(Compose(question, target.c_str()));
  switch (YesNoKey()) {
    case 'n':
    case 'N':
      return false;
    case 'a':
    case 'A':
      iOverwriteAll = 1;
      return true;
    default:
      return true;
  }
}

int FileLoop(int argc, char** argv) {
  SetColour(kCyan);
  StartOfRun();
  for (iArgNumber = 1; iArgNumber < argc; ++iArgNumber) {
    iDone = Directory.first(argv[iArgNumber]) ? 0 : 1;
    if (iDone) {
      ErrorMessage(0, argv[iArgNumber]);
      continue;
    }
    szFileName = Directory.name();
    StringToLower(szFileName);
    while (iDone == 0) {
      const int status = HandleFoundFile(Directory.path());
      if (status != kGoOn) return status;
      NextArgument();
    }
  }
  return EndOfRun();
}
