// The argument loop: every argument is a file pattern, every match with the
// extension gif is packed and every match with the extension brv restored.
#ifndef BREVIA_FILE_LOOP_H
#define BREVIA_FILE_LOOP_H

#include <cstdint>
#include <string>

#include "platform/dirsearch.h"

extern int iArgNumber;
extern platform::DirectorySearch Directory;
// 0 while the last search step found an entry.
extern int16_t iDone;
// The entry found last: its bare name, lower-cased.
extern std::string szFileName;

// A to Z become a to z, byte by byte; every other byte stays.
void StringToLower(std::string& text);

// Advances the running search: sets iDone and szFileName.
void NextArgument();

// Reads keys without echo until one of n, N, y, Y, a, A comes and returns it;
// the end of input answers n.
int YesNoKey();

// The overwrite question for a target that exists: asked unless an earlier a
// answered it for the whole run. False when the file is to be passed over.
bool MayWriteOver(const std::string& target, const char* question);

// Runs the loop over argv[1..] and the end of the run; returns the exit status.
int FileLoop(int argc, char** argv);

#endif
