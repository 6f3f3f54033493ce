#include "progress.h"

#include <unistd.h>

#include <csignal>

namespace plica {

namespace {

constexpr int kProgressColour = 14;  // yellow
const char kResetAttributes[] = "\x1b[0m";

// Set before the colour is sent, so an interrupt at any moment knows
// whether the terminal needs its attributes back.
volatile sig_atomic_t colour_sent = 0;

}  // namespace

TerminalProgress::TerminalProgress() : console_(STDERR_FILENO) {}

void TerminalProgress::show(uint64_t consumed, uint64_t total) {
  // The figure is for a person at a terminal; a log gets no backspaces.
  if (!console_.on_terminal()) return;
  if (!shown_) {
    shown_ = true;
    if (console_.is_terminal()) colour_sent = 1;
    console_.text_colour(kProgressColour);
  }
  const double share =
      total == 0 ? 100.0 : static_cast<double>(consumed) * 100.0 / static_cast<double>(total);
  console_.print("%6.2lf %%\b\b\b\b\b\b\b\b", share);
}

void TerminalProgress::finish() {
  if (colour_sent) console_.reset();
  colour_sent = 0;
}

void reset_terminal_from_signal() {
  if (colour_sent && write(STDERR_FILENO, kResetAttributes, sizeof kResetAttributes - 1) < 0) {
    // Nothing more can be done for the terminal in signal context.
  }
}

}  // namespace plica
