#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A terminal that says nothing of itself, or says it is dumb, takes no
// escape sequence at all.
bool capable(bool terminal) {
  if (!terminal) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool colour_wanted(bool terminal) {
  if (!capable(terminal)) return false;
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || no_colour[0] == '\0';
}

// Text-mode colour numbers put blue in bit 0 and red in bit 2; SGR colour
// numbers the other way round. Swapping the two keeps 4 red and 14 yellow.
int ansi_order(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

Console::Console(int fd)
    : fd_(fd), tty_(isatty(fd) == 1), capable_(capable(tty_)), ansi_(colour_wanted(tty_)) {}

void Console::text_colour(int colour) {
  colour_ = colour;
  if (!ansi_) return;
  int foreground = ansi_order(colour & 7);
  int sgr = (colour & 8) ? 90 + foreground : 30 + foreground;
  char sequence[16];
  int size = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dm", (colour & 128) ? 5 : 25, sgr);
  write_all(fd_, sequence, static_cast<size_t>(size));
}

void Console::text_background(int colour) {
  if (!ansi_) return;
  char sequence[8];
  int size = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", 40 + ansi_order(colour & 7));
  write_all(fd_, sequence, static_cast<size_t>(size));
}

bool Console::put(std::string_view text) { return write_all(fd_, text.data(), text.size()); }

bool Console::print(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int size = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (size < 0) return false;
  if (static_cast<size_t>(size) < sizeof small)
    return put(std::string_view(small, static_cast<size_t>(size)));
  std::string large(static_cast<size_t>(size) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  large.pop_back();
  return put(large);
}

// Clearing is no colour: NO_COLOR leaves it on.
void Console::clear_screen() {
  if (capable_) put("\x1b[2J\x1b[H");
}

void Console::reset() {
  if (ansi_) put("\x1b[0m");
}

}  // namespace platform
