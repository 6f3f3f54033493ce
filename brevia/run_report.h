// The run's report: its start and end, the saving of each file and the
// totals, and the list of files not reduced, kept in the working file
// "not.$$$" with every name escaped onto one line.
#ifndef BREVIA_RUN_REPORT_H
#define BREVIA_RUN_REPORT_H

#include <string>
#include <string_view>

#include "run_status.h"

// 100 - 100 * after / before, in double precision.
double GainPercent(long before, long after);
// "%ld bytes saved(%.2lf %%)\n\r" for one file.
std::string SavedText(long before, long after);
// The two summary lines of the end of the run.
std::string TotalsText(int reduced, long before, long after);

// Before the first argument: the counts at 0, no result written yet, and a
// "not.$$$" of an earlier run deleted.
void StartOfRun();

// A file packed with a gain: its saving shown, in green, and counted in the
// totals.
void CountReduced(long before, long after);

// A file that did not shrink, found by source, shown as name: listed and
// counted once, however many patterns name it.
void CountNotReduced(const std::string& source, const std::string& name);

// A file that failed, was refused or was passed over: the text shown through
// ErrorOutput and on standard error too, and counted in iFilesFailed, which
// makes the run end with kExitFileFailed.
void FailureOutput(std::string_view text);

// A file passed over without a text of the output's: the note on standard
// error alone, and counted as FailureOutput counts.
void PassedOver(std::string_view note);

// The totals, the list of files not reduced, CleanUp; returns kExitSuccess,
// or kExitFileFailed when a file failed.
RunStatus EndOfRun();

#endif
