// Running the built brevia in temporary directories, with plica beside it or
// a stand-in in its place, and checking what it restores.
#ifndef BREVIA_TESTS_BREVIA_PROGRAM_HELPERS_H
#define BREVIA_TESTS_BREVIA_PROGRAM_HELPERS_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "brevia/work_files.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/gif.h"

// The built brevia and plica copied side by side into a directory of their own.
struct Installation {
  std::string brevia;
  std::string plica;
};
const Installation& Installed();

// Copies brevia alone into dir (for installations without plica beside it).
std::string InstallBreviaOnly(const std::string& dir);
// Writes an executable shell script named plica into dir.
void WriteScriptPlica(const std::string& dir, const std::string& body);

// A stand-in plica that copies its input to its output and answers 0 (or 3
// when the copy fails), for tests about brevia's own handling.
extern const std::string kCopyingPlica;

// Smooth bands over 16 colours: a GIF that packs well.
GifRecipe SmoothGif(int width = 64, int height = 48);

// The fixture of the program tests: a directory to work in (work_) and one for
// the programs (bin_), and run_, a run of the installed pair in work_ until
// UseStandIn puts brevia alone into bin_ beside a stand-in plica.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  void UseStandIn(const std::string& plica_script);
  // A piped run of run_ with these arguments and this standard input.
  Outcome Brevia(std::vector<std::string> args, std::string input = "");
  // A GIF that packs well, 64 x 48 pixels over 16 colours, unless recipe says otherwise.
  void Gif(const std::string& name, const GifRecipe& recipe = SmoothGif());
  void ExpectNoWorkingFiles(const std::string& dir = "");
  // Every byte of the output but the banner.
  static std::string AfterBanner(const Outcome& o);

  TempDir bin_, work_;
  ChildCommand run_;
};

// A packed file as brevia writes it with the copying plica: the scrambled
// payload of the GIF. Runs the conversion in dir, brevia's way.
bool MakeCopiedPacked(const std::string& dir, const std::string& gif, const std::string& brv);

// The payload (version byte, comment field, BMP) of a GIF, made in dir.
std::string PayloadOf(const std::string& dir, const std::string& gif);

// Empty when restored carries exactly what brevia keeps of original, else
// what differs.
std::string CompareRestored(const FirstImage& original, const FirstImage& restored);

// Restores the packed file brv with the installed pair in a directory of its
// own and compares the GIF with what brevia keeps of gif: empty when it is
// exact, else what went wrong.
std::string RestoresExactly(const std::string& brv, const std::string& gif);

// The names in a directory.
std::set<std::string> NamesIn(const std::string& dir);

// The SGR sequence the console sends for a text colour on a terminal.
std::string Sgr(int colour);

#endif
