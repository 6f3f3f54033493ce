// The screen of the front end: the console on standard output, its colours,
// the composing of texts, names as the screen shows them, and ErrorOutput,
// through which every failure text goes.
#ifndef BREVIA_SCREEN_H
#define BREVIA_SCREEN_H

#include <string>
#include <string_view>

#include "platform/console.h"

// Text colours by their text-mode numbers.
enum : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kLightGrey = 7,
  kLightBlue = 9,
  kYellow = 14,
  kWhite = 15,
  kBlinkingWhite = 143,
};

// Standard output; colours only on a terminal.
platform::Console& Screen();

void SetColour(int colour);
void SetBackground(int colour);
void Print(std::string_view text);

// Sends the current colours again: plica shares the terminal and hands it
// back in the default attributes.
void ReassertColour();

// printf-style composition into a string of any length (szHole's role).
std::string Compose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name as the screen shows it. On a terminal every control character (C0,
// DEL and C1) and every byte that is no part of a UTF-8 character becomes '?',
// as ls shows them, so that no file name can move the cursor or send the
// terminal a command; elsewhere the bytes stay as they are.
std::string Shown(std::string_view name);
// The same for text bound for another stream: on_terminal says whether that
// stream is a terminal.
std::string Shown(std::string_view name, bool on_terminal);

// Red text, then white: every failure text of the front end goes through here.
void ErrorOutput(std::string_view text);

// The text also on standard error, as one plain line after "brevia: ",
// unless standard error is where the output goes already (the same terminal
// or file), so that a script's log and its error stream both carry it.
void AlsoOnStandardError(std::string_view text);

// Hands the terminal back in its default attributes before the program ends.
void ResetScreen();

#endif
