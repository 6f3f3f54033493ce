// The pack and restore pipelines, their failure texts and the statistics of
// a run.
#ifndef BREVIA_PIPELINES_H
#define BREVIA_PIPELINES_H

#include <string>

// What a pipeline gives when the run goes on with the next match; any other
// value is the exit status to end with.
inline constexpr int kGoOn = -1;

// The five numbered failure texts, printed in red; name fills the %s.
void ErrorMessage(int code, const std::string& name = {});

// 100 - 100 * after / before, in double precision.
double GainPercent(long before, long after);
// "%ld bytes saved(%.2lf %%)\n\r" for one file.
std::string SavedText(long before, long after);
// The two summary lines of the end of the run.
std::string TotalsText(int reduced, long before, long after);

// Before the first argument: the counts at 0 and a "not.$$$" of an earlier run
// deleted.
void StartOfRun();

// source is the path the file was found by; name is its lower-cased bare name,
// which the texts show; base is name up to the last dot, from which the
// result's name in the current directory is made. Each returns kGoOn or an
// exit status.
int PackFile(const std::string& source, const std::string& name, const std::string& base);
int RestoreFile(const std::string& source, const std::string& name, const std::string& base);

// The totals, the list of files not reduced, CleanUp; returns 0.
int EndOfRun();

#endif
