#include "compressor.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/spawn.h"
#include "state.h"
#include "work_files.h"

namespace {

// The one decimal integer at the start of the results file, as "%d" reads it;
// for answer 4 the errno after it goes to iPlicaError.
int ReadResults() {
  std::FILE* f3 = std::fopen(kResultsFile, "rb");
  if (!f3) return kPlicaNoResults;
  char text[32] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, f3);
  // A directory in its place opens but cannot be read: that is no answer
  // holding no number, and the reason says what stands there.
  const bool unread = std::ferror(f3) != 0;
  const int error = errno;
  std::fclose(f3);
  unlink(kResultsFile);
  if (unread) {
    iPlicaError = error != 0 ? error : EIO;
    return kPlicaUnreadableResults;
  }
  text[got] = '\0';
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < 0 || value > INT_MAX) return kPlicaBadResults;
  if (value == kPlicaFileFailed) {
    const long error = std::strtol(end, nullptr, 10);
    iPlicaError = error > 0 && error < INT_MAX ? static_cast<int>(error) : EIO;
  }
  return static_cast<int>(value);
}

int RunPlica(const char* mode, const char* inName, const char* outName) {
  const std::string program = PlicaProgram();
  if (program.empty()) return kPlicaNotFound;
  // An answer left by an earlier run must not pass for this run's.
  unlink(kResultsFile);
  // plica's output is a working file: brevia syncs only the result it makes of it.
  setenv(plica::kWorkingFileVariable, plica::kWorkingFileValue, 1);
  int passed_on = 0;
  const int status = platform::run_program(
      program, {program, BREVIA_ACCESS_WORD, mode, inName, outName}, &passed_on);
  if (passed_on != 0) {
    unlink(kResultsFile);
    iStopSignal = passed_on;
    return kPlicaStopped;
  }
  // A Ctrl-C on the terminal reaches plica, which answers that it stopped.
  iStopSignal = SIGINT;
  if (status == platform::RUN_NOT_STARTED) return kPlicaNotStarted;
  if (status == platform::RUN_KILLED) {
    unlink(kResultsFile);
    return kPlicaKilled;
  }
  return ReadResults();
}

}  // namespace

std::string PlicaProgram() {
  std::string directory;
  if (iPlicaFlag == 0) {
    directory = szInstallDir;
  } else if (iPlicaFlag == 2) {
    directory = szInstallDir + "/" + kPlicaFromBin;
  } else {
    const char* value = std::getenv("BREVIA");
    if (!value) return {};
    directory = value;
  }
  return directory + "/" + kPlicaName;
}

int CompressFile(const char* inName, const char* outName) {
  const char* mode = iMaxFlag ? plica::kModeMax : iBestFlag ? plica::kModeBest : plica::kModePlain;
  return RunPlica(mode, inName, outName);
}

int DecompressFile(const char* inName, const char* outName) {
  return RunPlica(plica::kModeRestore, inName, outName);
}

std::string NoResultText(int result) {
  switch (result) {
    case kPlicaNotFound:
      return "plica was not found: the environment variable BREVIA is no longer set";
    case kPlicaNotStarted:
      return "plica could not be started as " + PlicaProgram();
    case kPlicaKilled:
      return "plica was killed before it finished";
    case kPlicaNoResults:
      return "plica ended without leaving its results file";
    case kPlicaBadResults:
      return "plica's results file holds no result";
    case kPlicaUnreadableResults:
      return std::string("plica's results file could not be read: ") + std::strerror(iPlicaError);
    default:
      return "plica gave no result";
  }
}
