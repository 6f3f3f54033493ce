/*
 * Sends the front end's text and colours to one console on standard output, and prepares texts for
 * it. Callers build a text with Compose, pass names through Shown, which steps over them with
 * CharacterAt, and send the result with Print or ErrorOutput. AlsoOnStandardError bypasses the
 * console and writes to the descriptor itself.
 */
#include "screen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The background brevia has set, if any; the console keeps only the text colour.
int gBackground = -1;

}  // namespace

platform::Console& Screen() {
  static platform::Console console(STDOUT_FILENO);
  return console;
}

void SetColour(int colour) { Screen().text_colour(colour); }

void SetBackground(int colour) {
  gBackground = colour;
  Screen().text_background(colour);
}

void Print(std::string_view text) { Screen().put(text); }

void ReassertColour() {
  if (gBackground >= 0) Screen().text_background(gBackground);
  Screen().text_colour(Screen().colour());
}

std::string Compose(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One byte more for the terminating zero, which assign leaves out. A length of 0 or a negative
    // one, vsnprintf's error, gives an empty string.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

namespace {

// The UTF-8 character at text[at]: its length in bytes, 0 for a byte that
// starts no well-formed character; printable is false for a control
// character (C0, DEL, and C1, where CSI lies).
size_t CharacterAt(std::string_view text, size_t at, bool& printable) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  printable = lead >= 0x20 && lead != 0x7F;
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // Indexed by length: the lowest code that needs that many bytes. E0 80 AF decodes to 0x2F, below
  // 0x800, so it is refused as overlong; surrogates are refused too.
  constexpr uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C2 9B is well formed but decodes to 0x9B, so it returns 2 with printable false, and Shown puts
  // one '?' for both bytes.
  printable = code > 0x9F;
  return length;
}

}  // namespace

std::string Shown(std::string_view name) { return Shown(name, Screen().on_terminal()); }

std::string Shown(std::string_view name, bool on_terminal) {
  if (!on_terminal) return std::string(name);
  std::string shown;
  for (size_t at = 0; at < name.size();) {
    bool printable = false;
    const size_t length = CharacterAt(name, at, printable);
    if (length == 0 || !printable) {
      shown += '?';
      // A malformed byte is skipped alone, so the loop still advances and the next byte gets its
      // own try.
      at += length == 0 ? 1 : length;
    } else {
      shown.append(name.substr(at, length));
      at += length;
    }
  }
  return shown;
}

void ErrorOutput(std::string_view text) {
  SetColour(kRed);
  Print(text);
  SetColour(kWhite);
}

void AlsoOnStandardError(std::string_view text) {
  struct stat out, err;
  if (fstat(STDERR_FILENO, &err) != 0) return;
  // Same device and inode means both streams go to one place. If standard output can't be
  // examined, the text is still written.
  if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino)
    return;
  const size_t first = text.find_first_not_of(" \n\r");
  if (first == std::string_view::npos) return;
  std::string line;
  for (const char c : text.substr(first, text.find_last_not_of(" \n\r") + 1 - first)) {
    if (c != '\r') line += c == '\n' ? ' ' : c;
  }
  // A name that reached the text unchanged for the output must not reach a
  // terminal as controls.
  line = "brevia: " + Shown(line, isatty(STDERR_FILENO) == 1) + "\n";
  // write may take only part of the line, so the rest is sent again; an error drops what remains.
  for (size_t done = 0; done < line.size();) {
    const ssize_t wrote = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

void ResetScreen() { Screen().reset(); }
