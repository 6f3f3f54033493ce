/*
 * Turns the arguments ahead of the patterns into settings of the run, and builds the texts that
 * --help and --version show. ReadOptions looks an argument up in kOptions and calls that row's
 * act, which either sets globals and gives kGoOn, or prints and gives the status to end with.
 * HelpText walks the same table, so a new row is accepted and listed at once. The rows of
 * kExitStatuses are words for the help; changing one changes no status that brevia returns.
 */
#include "options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert.h"
#include "run_status.h"
#include "screen.h"
#include "startup.h"
#include "state.h"

namespace {

// Standard output, plain: no colours and no cursor movement, so the text can
// be read by a pager or a script. A failed write is a failed run, as for any
// tool whose output is all it gives.
int Show(const std::string& text) {
  // fputs may do no more than fill the buffer, so a full disk can show first at the flush. Left to
  // the flush at exit, the failure would come after success had been returned.
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return kExitSuccess;
  std::fprintf(stderr, "brevia: cannot write to standard output: %s\n", std::strerror(errno));
  return kExitFailure;
}

// Show's status goes straight back to ReadOptions, so kExitSuccess must differ from kGoOn, or the
// run would go on after the help.
int ShowHelp() { return Show(HelpText()); }
int ShowVersion() { return Show(VersionText()); }
int PackBest() {
  iBestFlag = 1;
  return kGoOn;
}
// PackFile chooses the whole-GIF payload by this flag. iBestFlag is left as it is, so both can be
// set in one run.
int PackMax() {
  iMaxFlag = 1;
  return kGoOn;
}
// The later of --force and --no-clobber holds.
int Force() {
  iOverwriteAll = 1;
  iNoClobber = 0;
  return kGoOn;
}
// Clears the other flag as Force does: after "--force --no-clobber" iNoClobber is 1 and
// iOverwriteAll 0.
int NoClobber() {
  iNoClobber = 1;
  iOverwriteAll = 0;
  return kGoOn;
}
// Shares iCheckOnly with ListOnly, so the later of --test and --list holds. While either is set,
// PackFile refuses a GIF and RestoreFile writes no result.
int TestOnly() {
  iCheckOnly = kCheckTest;
  return kGoOn;
}
int ListOnly() {
  iCheckOnly = kCheckList;
  return kGoOn;
}
int Beside() {
  iBeside = 1;
  return kGoOn;
}
// Does not look at iBeside here, since --beside may still follow; ReadOptions checks the pair at
// its end.
int Recursive() {
  iRecursive = 1;
  return kGoOn;
}

}  // namespace

// short_name may be nullptr and is tested before use; name is compared and printed untested, so
// every row needs one.
const Option kOptions[] = {
    {"-h", "--help", "show this text and end", ShowHelp},
    {"-V", "--version", "show brevia's version and end", ShowVersion},
    {nullptr, "--best", "pack smaller, several times slower (restore as usual)", PackBest},
    {nullptr, "--max", "pack every byte: the very GIF restored; smaller, slower", PackMax},
    {nullptr, "--force", "write over results that exist without asking", Force},
    {nullptr, "--no-clobber", "never write over a result; its source counts as kept", NoClobber},
    {nullptr, "--test", "restore each packed file in memory, check it, write nothing", TestOnly},
    {nullptr, "--list", "show what each packed file holds; write nothing", ListOnly},
    {nullptr, "--beside", "write each result beside its source, not here", Beside},
    {"-r", "--recursive", "with --beside: the files in a directory named, and below", Recursive},
};
const int kOptionCount = sizeof kOptions / sizeof kOptions[0];

const ExitStatusLine kExitStatuses[] = {
    {"0",
     "every file found was packed, restored, left alone because it would not "
     "shrink, or kept as answered; also the help menu, --help and --version"},
    {"2",
     "the run reached its end, but a file failed, was refused or was passed "
     "over (no answer came to its question); each such file has its line in "
     "the output and on standard error"},
    {"1",
     "brevia stopped early: an unknown option, too little memory, no pattern, "
     "no plica, no lock on the directory, no room for an image, a failed run of "
     "plica, a BMP working file that could not be written, or a full "
     "disk"},
    {"130",
     "a Ctrl-C (SIGINT), once the working files are removed; 143 for "
     "SIGTERM and 129 for SIGHUP: brevia ends by the signal it was sent, "
     "also while plica runs, so that a calling shell stops"},
};
const int kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

namespace {

// Words of text on lines of at most width columns, each after indent.
std::string Wrapped(std::string_view text, size_t indent, size_t width) {
  // Words gather in line, which moves to out when the next word would not fit. An empty text gives
  // an empty string, without even the indent.
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the blank before the word. With indent 7 and width 79, a line of 66 characters
    // still takes a word of 5 (7 + 66 + 1 + 5 = 79), but one of 6 starts a new line. A word wider
    // than the whole line is kept uncut on its own line, and the test for an empty line avoids a
    // blank line before it.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line.append(word);
    // Steps over the blank; after the last word this is one past the size, which ends the loop.
    at = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

std::string VersionText() { return std::string("brevia ") + kVersion + "\n"; }

std::string HelpText() {
  std::string text =
      "Usage: brevia [OPTION]... [--] PATTERN...\n"
      "       brevia '?'\n"
      "Packs every GIF file a pattern matches into a smaller packed file (.brv)\n"
      "and restores every packed file it matches into a GIF with the same image,\n"
      "colours and comment. A pattern may hold * and ?, matched without regard to\n"
      "case; quote it. A lone '?' as the first pattern opens the help menu.\n"
      "\n"
      "Options, before the patterns:\n";
  // snprintf cuts a row that does not fit, its newline included, so a much longer summary needs a
  // larger buffer.
  char line[128];
  for (int i = 0; i < kOptionCount; ++i) {
    const Option& option = kOptions[i];
    // "-V, --version" has 13 characters and is padded to 16, so its summary starts after 18
    // columns with the two in front. "-r, --recursive" has 15 and takes the two-line form, whose
    // 18 blanks bring the summary to the same column.
    const std::string names =
        option.short_name ? std::string(option.short_name) + ", " + option.name : option.name;
    // Names too long for the column stand on a line of their own, as a long
    // variable's name does below.
    if (names.size() > 14)
      std::snprintf(line, sizeof line, "  %s\n%18s%s\n", names.c_str(), "", option.summary);
    else
      std::snprintf(line, sizeof line, "  %-16s%s\n", names.c_str(), option.summary);
    text += line;
  }
  text +=
      "  --              end the options: every argument after it is a pattern\n"
      "\n"
      "Results are written in the current directory under the matched name in\n"
      "lower case: NAME.gif gives NAME.brv and NAME.brv gives NAME.gif, with the\n"
      "modification time and permission bits of the file read, and its owner and\n"
      "group where the runner may give them (as root). brevia asks before it\n"
      "writes over a file (y, n, or a for all); the answers may be piped in.\n"
      "Packing keeps a GIF's first image, its colours and one comment; so a GIF\n"
      "of more than one image, with a transparent colour, with its image not at\n"
      "0,0 or on a screen of another size is not packed, since it would come back\n"
      "looking otherwise. --max packs the whole GIF instead, every byte of it, so\n"
      "that it restores to the very file, animations and transparency included;\n"
      "it packs smaller but takes about 4 times as long to pack and to restore,\n"
      "and restoring its files needs this brevia or a later one (an older one\n"
      "refuses them). A GIF that would not shrink is left alone and\n"
      "listed at the end. While it runs brevia keeps the working files $$.$$$,\n"
      "$$$.$$, not.$$$ and results.dat in the current directory and removes them\n"
      "at the end and on Ctrl-C. All it shows goes to standard output, in colour\n"
      "on a terminal; the line of each file that failed goes to standard error\n"
      "too, and a question also shows on the terminal its answer is typed on.\n"
      "\n"
      "Environment:\n"
      "  BREVIA          the directory of plica, when it is not installed with brevia\n"
      "  BREVIA_THREADS  the threads plica works with: 1 works sequentially; unset,\n"
      "                  the number of cores, at most 8; another value is said and\n"
      "                  ignored\n"
      "  BREVIA_MAX_PIXELS\n"
      "                  the most pixels an image may have; unset, " +
      std::to_string(PixelLimit()) +
      "\n"
      "  NO_COLOR        when set, no colours, also on a terminal\n"
      "  TERM            unset, empty or dumb: no colours and no clearing\n"
      "\n"
      "Exit status:\n";
  for (int i = 0; i < kExitStatusCount; ++i) {
    std::string head = std::string("  ") + kExitStatuses[i].status;
    // "  130" is padded to the 7 columns that Wrapped indents by; a status of more than five
    // characters would lose its end here.
    head.resize(7, ' ');
    // Wrapped indents the first line too, and head takes the place of those 7 blanks. An empty
    // when would make substr throw, as there would be nothing to skip.
    text += head + Wrapped(kExitStatuses[i].when, 7, 79).substr(7);
  }
  return text;
}

// Options take effect as they are read, and the first act that gives a status ends the reading:
// "--help --bogus" shows the help and never reaches --bogus. For "brevia --max -r --beside
// '*.gif'" first_pattern ends at 4.
int ReadOptions(int argc, char** argv, int& first_pattern, bool& options_ended) {
  options_ended = false;
  // The caller's variable is the loop index, so a break leaves it at the first pattern; with
  // nothing but options it ends at argc, and main gets no pattern.
  for (first_pattern = 1; first_pattern < argc; ++first_pattern) {
    const std::string_view argument = argv[first_pattern];
    if (argument == "--") {
      options_ended = true;
      // The break skips the loop's own increment; without this step "--" itself would be taken as
      // a pattern.
      ++first_pattern;
      break;
    }
    const Option* option = nullptr;
    // Whole arguments are compared, so names cannot be shortened or joined: "--be" is an unknown
    // option, and "-hV" is a pattern.
    for (int i = 0; i < kOptionCount && !option; ++i) {
      if (argument == kOptions[i].name ||
          (kOptions[i].short_name && argument == kOptions[i].short_name))
        option = &kOptions[i];
    }
    // Any other single dash leaves the argument a pattern, as a name may
    // begin with one.
    if (!option && !argument.starts_with("--")) break;
    if (!option) {
      // Shown as names are, so that an argument cannot send the terminal a command.
      const std::string shown = Shown(argument, isatty(STDERR_FILENO) == 1);
      std::fprintf(stderr, "brevia: unknown option '%s'; 'brevia --help' lists the options\n",
                   shown.c_str());
      return kExitFailure;
    }
    if (const int status = option->act(); status != kGoOn) return status;
  }
  // Tested after the loop, so that -r and --beside may come in either order.
  if (iRecursive && !iBeside) {
    std::fprintf(stderr, "brevia: -r writes each result beside its source, so it needs --beside\n");
    return kExitFailure;
  }
  return kGoOn;
}
