#include "interrupt.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

volatile InterruptHandler installed = nullptr;
volatile std::sig_atomic_t last_signal = 0;

extern "C" void on_interrupt(int signal_number) {
  last_signal = signal_number;
  InterruptHandler handler = installed;
  if (handler != nullptr) handler();
}

sigset_t interrupt_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal_number);
  return signals;
}

}  // namespace

void install_interrupt_handler(InterruptHandler handler) {
  installed = handler;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  // One interrupt at a time: the handler ends the program and must not be
  // re-entered by a second signal halfway through its clean-up.
  action.sa_mask = interrupt_signals();
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() { return last_signal; }

void end_by_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // The handler that calls this runs with the signal held.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  kill(getpid(), signal_number);
  _exit(128 + signal_number);
}

void hold_interrupts() {
  sigset_t signals = interrupt_signals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void release_interrupts() {
  sigset_t signals = interrupt_signals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace platform
