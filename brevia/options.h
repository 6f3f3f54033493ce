// brevia's options: the arguments in front of the patterns that begin with
// "--". They are read before start-up, so that --help and --version, and an
// option brevia does not know, end the program before the screen is touched.
#ifndef BREVIA_OPTIONS_H
#define BREVIA_OPTIONS_H

#include <string>

// One option: its name, the line --help shows for it, and what it does.
// act gives kGoOn to read on, or the exit status to end with at once.
struct Option {
  const char* short_name;  // "-h", or nullptr when there is none
  const char* name;
  const char* summary;
  int (*act)();
};

// Every option brevia knows, in the order --help lists them. An option that
// changes the run sets one of the globals in state.h from its act.
extern const Option kOptions[];
extern const int kOptionCount;

// brevia's exit statuses and when each is given: the one table that --help
// shows, and that the manual page and the README state word for word (a
// test compares them).
struct ExitStatusLine {
  const char* status;
  const char* when;
};
extern const ExitStatusLine kExitStatuses[];
extern const int kExitStatusCount;

// What "brevia --version" shows.
std::string VersionText();
// What "brevia --help" shows.
std::string HelpText();

// Reads the options from argument 1 on. A single dash begins an option only
// for the short names of the table; any other such argument is a pattern. Gives kGoOn, with
// first_pattern at the index of the first argument that is no option and options_ended set when
// "--" ended the options (so that a "?" after it is a pattern, not the help menu), or the exit
// status to end with: --help, --version, or one line on standard error for an option brevia does
// not know.
int ReadOptions(int argc, char** argv, int& first_pattern, bool& options_ended);

#endif
