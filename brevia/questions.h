// The yes/no questions of a run: the overwrite question and the keys that
// answer it.
#ifndef BREVIA_QUESTIONS_H
#define BREVIA_QUESTIONS_H

#include <string>

// Reads keys without echo until one of n, N, y, Y, a, A comes and returns it;
// the end of input answers n.
int YesNoKey();

// The overwrite question for a target that exists: asked unless an earlier a
// answered it for the whole run (iOverwriteAll). False when the file is to be
// passed over.
bool MayWriteOver(const std::string& target, const char* question);

#endif
