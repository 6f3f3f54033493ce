#include "keys.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// The terminal's attributes before read_key changed them. They are saved
// before the change is made, so an interrupt at any moment finds them.
termios saved_attributes;
volatile sig_atomic_t attributes_changed = 0;

// How long the bytes after an ESC may take to arrive and still belong to a
// special key's sequence. Terminals send the sequence in one write.
constexpr int kSequenceGapMs = 40;

// One byte; -1 at end of input or on an error other than an interruption.
int read_byte() {
  unsigned char byte;
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

// A byte that arrives within the sequence gap, or -1.
int read_byte_soon() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, kSequenceGapMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    return read_byte();
  }
}

// Called after an ESC: consumes the rest of a special key's sequence.
// Returns false when no byte followed, so the key is a lone ESC.
bool swallow_sequence() {
  int byte = read_byte_soon();
  if (byte < 0) return false;
  if (byte == 'O') {  // SS3: one final byte (F1..F4, keypad keys)
    read_byte_soon();
  } else if (byte == '[') {  // CSI: parameters and intermediates, then a final byte
    int first = read_byte_soon();
    if (first == '[') {  // the Linux console's F1..F5: ESC [ [ letter
      read_byte_soon();
    } else {
      // Final bytes are 0x40..0x7E; a sequence this long is no key's.
      for (int next = first, count = 0; next >= 0 && !(next >= 0x40 && next <= 0x7E) && count < 32;
           ++count)
        next = read_byte_soon();
    }
  }
  // Anything else after ESC is an Alt-modified key: the two bytes are one key.
  return true;
}

}  // namespace

int read_key() {
  termios attributes;
  bool terminal = ::tcgetattr(STDIN_FILENO, &attributes) == 0;
  if (terminal) {
    saved_attributes = attributes;
    attributes_changed = 1;
    termios raw = attributes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  int key = read_byte();
  if (key < 0) {
    key = KEY_EOF;
  } else if (key == KEY_ESC && terminal && swallow_sequence()) {
    key = KEY_OTHER;
  }

  if (terminal) restore_terminal();
  return key;
}

void restore_terminal() {
  if (!attributes_changed) return;
  int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_attributes);
  attributes_changed = 0;
  errno = saved_errno;
}

void show_where_keys_are_typed(std::string_view text) {
  if (isatty(STDIN_FILENO) != 1) return;
  // The controlling terminal, which is where a terminal on standard input
  // takes its keys from; standard input itself may be open for reading only.
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  close(fd);
}

}  // namespace platform
