// The yes/no questions of a run: the overwrite question and the keys that
// answer it.
#ifndef BREVIA_QUESTIONS_H
#define BREVIA_QUESTIONS_H

#include <string>

// Reads keys without echo until one of n, N, y, Y, a, A comes and returns it;
// the end of input answers n, and sets *ended when ended is given.
int YesNoKey(bool* ended = nullptr);

// The overwrite question for a target that exists: asked unless an earlier a
// answered it for the whole run (iOverwriteAll). When the output goes
// elsewhere than a terminal, the question also shows on the terminal the
// answer is typed on. False when the file is to be passed over; an end of
// input is counted as a file passed over.
bool MayWriteOver(const std::string& target, const char* question);

#endif
