// Reading one key without echo. On a terminal, standard input is switched to
// non-canonical mode without echo for the read and restored afterwards; when
// it is not a terminal, keys are bytes read from it, so answers can be piped in.
#ifndef BREVIA_PLATFORM_KEYS_H
#define BREVIA_PLATFORM_KEYS_H

#include <string_view>

namespace platform {

enum : int {
  KEY_EOF = -1,  // end of input: callers treat it as the answer that changes nothing
  KEY_ESC = 27,
  KEY_OTHER = 256,  // a special key's escape sequence (an arrow key and the like)
};

// Returns the byte read (0..255), KEY_OTHER for a whole escape sequence, or KEY_EOF.
int read_key();

// Shows text on the terminal keys are read from, when standard input is
// one: for a question whose output goes elsewhere (a file, a pipe), so that
// the one who answers sees what is asked. Nothing otherwise.
void show_where_keys_are_typed(std::string_view text);

// Puts the terminal back as it was before read_key changed it. Async-signal-safe,
// so interrupt handlers may call it; harmless when nothing was changed.
void restore_terminal();

}  // namespace platform

#endif
