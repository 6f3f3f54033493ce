// The console: plain bytes on a pipe, SGR colours on a terminal unless
// NO_COLOR is set, the colour numbers' SGR codes, long texts written whole,
// and a failed write reported.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/child.h"

namespace {

// Every operation the programs use, in one fixed order.
void draw(platform::Console& console) {
  // The last colour set is 7, which the pipe test reads back through colour() after reset().
  console.clear_screen();
  console.text_colour(14);
  console.put("Brevia\n\r");
  // Adding 128 to a colour asks for blinking: 4 + 128 is expected as 5;31, while a plain 4 gives
  // 25;31.
  console.text_colour(4 + 128);
  // Background 9 is expected as 44, the code for blue, just as 1 would be: 9 less its bright bit 8
  // is 1.
  console.text_background(9);
  console.print("%6.2lf %%\b\b", 63.0);
  console.text_colour(7);
  console.reset();
}

// The width of 6 pads 63.00 with one space, hence the blank before the number.
const char kPlainText[] = "Brevia\n\r 63.00 %\b\b";

TEST(Console, PipeGetsTheBytesWithoutEscapes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    platform::Console console(ends[1]);
    EXPECT_FALSE(console.is_terminal());
    EXPECT_FALSE(console.on_terminal());
    draw(console);
    EXPECT_EQ(console.colour(), 7);
  }
  // The read loop ends only at end of file, which comes once no write end is open; left open, this
  // one would block the last read for ever.
  close(ends[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  EXPECT_EQ(got, kPlainText);
}

// A null value removes the variable, which is a different case from setting it to an empty string.
void SetOrUnset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(Console, TerminalGetsSgrUnlessNoColorIsSetAndIsClearedUnlessDumb) {
  struct Case {
    const char* no_color;  // nullptr: unset
    const char* term;
    bool colours, cleared;
  };
  // An empty NO_COLOR counts as unset, so the second case still expects colours.
  const Case cases[] = {{nullptr, "xterm", true, true}, {"", "xterm", true, true},
                        {"1", "xterm", false, true},    {nullptr, "dumb", false, false},
                        {nullptr, "", false, false},    {nullptr, nullptr, false, false}};
  const std::string clear = "\x1b[2J\x1b[H";
  const std::string coloured = clear +
                               "\x1b[25;93mBrevia\n\r"
                               "\x1b[5;31m\x1b[44m 63.00 %\b\b"
                               "\x1b[25;37m\x1b[0m";
  for (const Case& c : cases) {
    SetOrUnset("NO_COLOR", c.no_color);
    SetOrUnset("TERM", c.term);
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    termios raw;
    tcgetattr(terminal.slave, &raw);
    // Raw mode turns off output processing, which could otherwise turn each \n into \r\n and spoil
    // the comparison.
    cfmakeraw(&raw);  // the screen shows the bytes as written
    tcsetattr(terminal.slave, TCSANOW, &raw);
    platform::Console console(terminal.slave);
    EXPECT_EQ(console.is_terminal(), c.colours);
    EXPECT_TRUE(console.on_terminal());
    draw(console);
    // NO_COLOR takes the colours away, not the clearing of the screen; a
    // dumb terminal, or one that gives no TERM, takes neither.
    EXPECT_EQ(terminal.screen(), c.colours   ? coloured
                                 : c.cleared ? clear + kPlainText
                                             : kPlainText)
        << "NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
        << " TERM=" << (c.term ? c.term : "(unset)");
  }
  unsetenv("NO_COLOR");
  setenv("TERM", "xterm", 1);
}

TEST(Console, ForegroundColoursMapOntoSgr) {
  struct Case {
    int colour;
    const char* sequence;
  };
  // Colour bits are 1 blue, 2 green, 4 red, while SGR counts 1 red, 2 green, 4 blue, so 1 becomes
  // 34 and 4 becomes 31. Bit 8 moves 30 to 90: 14 is 8 + 6, giving 93.
  const Case cases[] = {{0, "\x1b[25;30m"},  {1, "\x1b[25;34m"},  {2, "\x1b[25;32m"},
                        {3, "\x1b[25;36m"},  {4, "\x1b[25;31m"},  {6, "\x1b[25;33m"},
                        {7, "\x1b[25;37m"},  {8, "\x1b[25;90m"},  {9, "\x1b[25;94m"},
                        {14, "\x1b[25;93m"}, {15, "\x1b[25;97m"}, {128 + 12, "\x1b[5;91m"}};
  unsetenv("NO_COLOR");
  setenv("TERM", "xterm", 1);
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios raw;
  tcgetattr(terminal.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal.slave, TCSANOW, &raw);
  platform::Console console(terminal.slave);
  for (const Case& c : cases) {
    console.text_colour(c.colour);
    EXPECT_EQ(terminal.screen(20), c.sequence) << c.colour;
    EXPECT_EQ(console.colour(), c.colour);
  }
}

TEST(Console, LongTextIsWrittenWhole) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The 3002 bytes must fit in the pipe's buffer, since nothing reads until print has returned.
  std::string word(3000, 'w');
  platform::Console console(ends[1]);
  EXPECT_TRUE(console.print("<%s>", word.c_str()));
  close(ends[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  EXPECT_EQ(got, "<" + word + ">");
}

TEST(Console, WriteErrorIsReported) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // With the reader gone, a write raises SIGPIPE, which would end the test program; ignored, it
  // lets the write fail with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  platform::Console console(ends[1]);
  EXPECT_FALSE(console.put("lost"));
  close(ends[1]);
}

}  // namespace
