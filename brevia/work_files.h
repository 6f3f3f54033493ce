// The fixed working files of a run, all in the current directory, and their
// life: the lock that makes them this run's, the deletion of a pipeline's own
// and of every one of them, and the clean-up when an interrupt ends the run.
// brevia owns them: each pipeline deletes its own, and CleanUp deletes every
// one of them.
#ifndef BREVIA_WORK_FILES_H
#define BREVIA_WORK_FILES_H

#include "plica/protocol.h"
#include "state.h"

// kBmpTemp, "$$.$$$" (in state.h, which the conversion shares): the BMP, then
// the payload (packing); the payload, then the BMP (restoring).

// "$$$.$$": the payload being built, then the packed stream (packing); the
// descrambled packed stream, then the BMP being split off (restoring).
inline constexpr const char* kStreamTemp = "$$$.$$";
// The names of the files not reduced in this run, one a line.
inline constexpr const char* kNotReducedList = "not.$$$";
// plica's one-line answer.
inline constexpr const char* kResultsFile = plica::kResultsFile;

// Every working file of a run: what CleanUp and an interrupt delete, and what
// the tests look for.
inline constexpr const char* kWorkingFiles[] = {kBmpTemp, kStreamTemp, kNotReducedList,
                                                kResultsFile};

// Takes the working files of the current directory for this run, before it
// touches the first of them, until the program ends: one run at a time works
// in a directory (a lock on the directory itself, which plica inherits, so a
// plica left over from a killed run holds it too). A second run waits, saying
// so once; Ctrl-C ends the wait. Runs in different directories never wait.
// False, with the reason shown, when no lock can be had: the run must then
// touch nothing there.
bool LockWorkingFiles();

// A pipeline's own: "$$.$$$" and "$$$.$$" deleted.
void RemoveWorkFiles();

// "$$$.$$" takes the place of "$$.$$$". False, with the reason shown and the
// pipeline's files deleted, when it could not.
bool ReplaceBmpTemp();

// White, then the working files "$$.$$$", "$$$.$$", "not.$$$" and
// "results.dat" deleted; a file that is not there is passed over.
void CleanUp();

// Installs ControlC for SIGINT, SIGTERM and SIGHUP. From then on an interrupt
// ends the program with status 0, removing what there is of a result being
// written (which never has the result's name) and, once this run holds them,
// the working files.
void InstallControlC();
void ControlC();

#endif
