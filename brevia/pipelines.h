// The pack and restore pipelines, their failure texts and the statistics of
// a run.
#ifndef BREVIA_PIPELINES_H
#define BREVIA_PIPELINES_H

#include <string>

#include "run_status.h"

// The numbers of the five failure texts.
enum ErrorMessageNumber : int {
  kMessageCantProcess = 0,    // "Couldn't process '%s'!"
  kMessageInvalidFormat = 1,  // "'%s': Invalid file format."
  kMessageNoDiskSpace = 2,    // "Not enough disk space to work in."
  kMessageOver8Bits = 3,      // "'%s': Can't handle more than 8 bit images."
  kMessageNoMemory = 4,       // "Not enough memory to run Brevia. ..."
  kMessageMultiImage = 5,     // "'%s': Can't handle multi-image GIF files."
};

// The numbered failure texts, printed in red; name fills the %s.
void ErrorMessage(ErrorMessageNumber code, const std::string& name = {});

// An image above the pixel limit: its name, its size and the limit, in red.
void ReportTooLarge(const std::string& name);

// 100 - 100 * after / before, in double precision.
double GainPercent(long before, long after);
// "%ld bytes saved(%.2lf %%)\n\r" for one file.
std::string SavedText(long before, long after);
// The two summary lines of the end of the run.
std::string TotalsText(int reduced, long before, long after);

// Before the first argument: the counts at 0, no result written yet, and a
// "not.$$$" of an earlier run deleted.
void StartOfRun();

// source is the path the file was found by; name is its lower-cased bare name,
// which the texts show; base is name up to the last dot, from which the
// result's name in the current directory is made. Each returns kGoOn or the
// exit status to end with.
RunStatus PackFile(const std::string& source, const std::string& name, const std::string& base);
RunStatus RestoreFile(const std::string& source, const std::string& name, const std::string& base);

// The totals, the list of files not reduced, CleanUp; returns kExitSuccess.
RunStatus EndOfRun();

#endif
