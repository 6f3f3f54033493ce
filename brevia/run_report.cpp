#include "run_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/files.h"
#include "screen.h"
#include "state.h"
#include "work_files.h"

namespace {

// "not.$$$" is a working file: a symbolic link standing in its place is
// neither written through nor read through, and a FIFO cannot hold the run
// (the open does not wait for the other end).
std::FILE* OpenNotReducedList(bool appending) {
  const int fd = platform::open_without_waiting(
      kNotReducedList, appending ? O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC
                                 : O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* list = fdopen(fd, appending ? "ab" : "rb");
  if (!list) close(fd);
  return list;
}

// A name may hold any byte but zero, line ends included, so each is written on
// one line with backslash, carriage return and line feed escaped, and read
// back whole.
std::string EscapedName(const std::string& name) {
  std::string line;
  for (const char c : name) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

std::string UnescapedName(const std::string& line) {
  std::string name;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      name += line[i];
      continue;
    }
    const char next = line[++i];
    name += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return name;
}

// The files found not reducible in this run, by identity: a file that several
// patterns name is listed and counted once.
std::set<std::pair<dev_t, ino_t>> NotReducedSources;

// False when the file was already found not reducible in this run.
bool FirstTimeNotReduced(const std::string& source) {
  struct stat facts;
  if (stat(source.c_str(), &facts) != 0) return true;
  return NotReducedSources.emplace(facts.st_dev, facts.st_ino).second;
}

void ListNotReduced(const std::string& name) {
  std::FILE* list = OpenNotReducedList(true);
  bool written = list && std::fprintf(list, "%s\r\n", EscapedName(name).c_str()) >= 0;
  if (list && std::fclose(list) != 0) written = false;
  if (!written) {
    FailureOutput(
        Compose("\n\r    Couldn't write '%s': %s.\n\r", kNotReducedList, std::strerror(errno)));
  }
}

}  // namespace

void FailureOutput(std::string_view text) {
  ErrorOutput(text);
  AlsoOnStandardError(text);
  ++iFilesFailed;
}

void PassedOver(std::string_view note) {
  AlsoOnStandardError(note);
  ++iFilesFailed;
}

double GainPercent(long before, long after) {
  return 100.0 - 100.0 * static_cast<double>(after) / static_cast<double>(before);
}

std::string SavedText(long before, long after) {
  return Compose("%ld bytes saved(%.2lf %%)\n\r", before - after, GainPercent(before, after));
}

std::string TotalsText(int reduced, long before, long after) {
  return Compose("\n\n\rNumber of files reduced: %d\n\r", reduced) +
         Compose("Total bytes saved: %ld(%.2lf %%)\n\r", before - after,
                 GainPercent(before, after));
}

void StartOfRun() {
  iReduced = iNotReduced = iFilesFailed = 0;
  lTotalBefore = lTotalAfter = 0;
  TargetsWritten.clear();
  NotReducedSources.clear();
  unlink(kNotReducedList);
}

void CountReduced(long before, long after) {
  SetColour(kGreen);
  Print(SavedText(before, after));
  SetColour(kCyan);
  lTotalBefore += before;
  lTotalAfter += after;
  ++iReduced;
}

void CountNotReduced(const std::string& source, const std::string& name) {
  if (FirstTimeNotReduced(source)) {
    ++iNotReduced;
    ListNotReduced(name);
  }
}

RunStatus EndOfRun() {
  // --test and --list end each file's line at its end, as a restore does.
  if (iCheckOnly != kCheckNone) Print("\n\r");
  if (iReduced > 0) {
    SetColour(kLightBlue);
    Print(TotalsText(iReduced, lTotalBefore, lTotalAfter));
  }
  if (iNotReduced > 0) {
    ErrorOutput("\n\rThe following files were not reduced:\n\n\r");
    if (std::FILE* list = OpenNotReducedList(false)) {
      char* text = nullptr;
      size_t room = 0;
      for (int i = 0; i < iNotReduced; ++i) {
        const ssize_t got = getline(&text, &room, list);
        if (got <= 0) break;
        std::string line(text, static_cast<size_t>(got));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ErrorOutput("    " + Shown(UnescapedName(line)) + "\n\r");
      }
      std::free(text);
      std::fclose(list);
    }
  }
  SetColour(kWhite);
  CleanUp();
  return iFilesFailed > 0 ? kExitFileFailed : kExitSuccess;
}
