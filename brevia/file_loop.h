// The argument loop: every argument is a file pattern, every match with the
// extension gif is packed and every match with the extension brv restored.
#ifndef BREVIA_FILE_LOOP_H
#define BREVIA_FILE_LOOP_H

#include <string>

// A to Z become a to z, byte by byte; every other byte stays.
void StringToLower(std::string& text);

// Advances the running search: sets iDone and szFileName.
void NextArgument();

// Runs the loop over argv[1..] and the end of the run; returns the exit status.
int FileLoop(int argc, char** argv);

#endif
