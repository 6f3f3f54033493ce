// The fixed working files of a run, all in the current directory. brevia owns
// them: each pipeline deletes its own, and CleanUp deletes every one of them.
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

#endif
