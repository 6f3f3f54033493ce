// Text output with the sixteen text-mode colours. On a terminal (and with
// NO_COLOR unset or empty) colours become ANSI SGR sequences; otherwise the
// same bytes are written with no colour sequence. Clearing the screen happens
// on every terminal; nothing but a terminal ever gets an escape sequence, and
// a terminal whose TERM is unset, empty or "dumb" gets none either.
#ifndef BREVIA_PLATFORM_CONSOLE_H
#define BREVIA_PLATFORM_CONSOLE_H

#include <string_view>

namespace platform {

// Colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 7 light grey,
// 9 light blue, 14 yellow, 15 white; +128 blinks. Backgrounds keep the low 3 bits.
class Console {
 public:
  explicit Console(int fd);
  // True when colours are sent: fd is a terminal that takes escape sequences
  // and NO_COLOR is unset or empty.
  bool is_terminal() const { return ansi_; }
  // True when fd is a terminal, whatever NO_COLOR says.
  bool on_terminal() const { return tty_; }
  int fd() const { return fd_; }

  // Foreground colour 0..15 plus the blink bit 128:
  // ESC [ {5|25} ; {30..37|90..97} m, and only on a terminal. The low three
  // bits are reordered (text-mode blue-green-red to SGR red-green-blue), so
  // 4 stays red (SGR 31), 1 blue (34), 3 cyan (36) and 14 yellow (93).
  void text_colour(int colour);
  // Background low three bits, reordered as above: ESC [ {40..47} m, and only on a terminal.
  void text_background(int colour);
  int colour() const { return colour_; }

  // Writes the bytes as they stand ("\n\r" and all). Returns false on a write error.
  bool put(std::string_view text);
  // printf-style formatting, then put().
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // ESC [2J ESC [H on a terminal that takes escape sequences (NO_COLOR or
  // not), nothing otherwise.
  void clear_screen();
  // ESC [0m on a terminal: hands the terminal back in its default attributes.
  void reset();

 private:
  int fd_;
  bool tty_;
  bool capable_;
  bool ansi_;
  int colour_ = 7;
};

}  // namespace platform

#endif
