// Running plica on one file and reading its answer from "results.dat".
#ifndef BREVIA_COMPRESSOR_H
#define BREVIA_COMPRESSOR_H

#include <string>

#include "plica/protocol.h"

// plica's program file on this platform; the texts keep the name plica.exe.
inline constexpr const char* kPlicaName = "plica";
// Where an install puts plica, relative to brevia's own directory: plica is
// no command of its own (run by hand it only answers through its results
// file), so it lies in libexec rather than on PATH.
inline constexpr const char* kPlicaFromBin = BREVIA_PLICA_FROM_BIN;

// plica's answers in "results.dat" (plica/protocol.h). kPlicaStopped: a
// Ctrl-Break in plica, or SIGINT, SIGTERM or SIGHUP passed on to it.
// kPlicaDamaged: a damaged packed stream. kPlicaFileFailed: a file it could
// not open, read or write; iPlicaError says why.
enum : int {
  kPlicaDone = plica::kAnswerDone,
  kPlicaNoMemory = plica::kAnswerNoMemory,
  kPlicaStopped = plica::kAnswerStopped,
  kPlicaDamaged = plica::kAnswerDamaged,
  kPlicaFileFailed = plica::kAnswerFileFailed,
};

// No answer at all; negative, so that no caller takes it for success.
enum : int {
  kPlicaNotFound = -1,  // "BREVIA" is no longer set
  kPlicaNotStarted = -2,
  kPlicaKilled = -3,
  kPlicaNoResults = -4,          // ended without writing "results.dat"
  kPlicaBadResults = -5,         // "results.dat" holds no number
  kPlicaUnreadableResults = -6,  // "results.dat" could not be read; iPlicaError says why
};

// Pack (mode "i", "b" for --best, "m" for --max) or restore (mode "x") inName into
// outName. Returns plica's answer, or one of the negative values when there
// was none. A SIGINT, SIGTERM or SIGHUP brevia has while plica runs (passed
// on to plica, or a Ctrl-C, which the terminal sends to both) makes the answer
// kPlicaStopped whatever plica wrote.
int CompressFile(const char* inName, const char* outName);
int DecompressFile(const char* inName, const char* outName);

// The program file brevia starts: beside brevia when iPlicaFlag is 0, in
// kPlicaFromBin below brevia's directory when it is 2, else in the directory
// "BREVIA" names, read again at every call. Empty when that variable is gone.
std::string PlicaProgram();

// A sentence for a negative answer, naming what failed.
std::string NoResultText(int result);

#endif
