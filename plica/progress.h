// plica's progress display: the share done as "%6.2lf %%" followed by eight
// backspaces, in yellow, on the terminal only. Standard output stays clean;
// when standard error is no terminal, nothing is shown at all.
#ifndef BREVIA_PLICA_PROGRESS_H
#define BREVIA_PLICA_PROGRESS_H

#include <cstdint>

#include "framing.h"
#include "platform/console.h"

namespace plica {

class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress();
  void show(uint64_t consumed, uint64_t total) override;
  // Hands the terminal back in its default attributes if the display changed them.
  void finish();

 private:
  platform::Console console_;
  bool shown_ = false;
};

// The same as finish(), for the interrupt handler: async-signal-safe.
void reset_terminal_from_signal();

}  // namespace plica

#endif
