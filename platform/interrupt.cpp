#include "interrupt.h"

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

volatile InterruptHandler installed = nullptr;

extern "C" void on_interrupt(int) {
  InterruptHandler handler = installed;
  if (handler != nullptr) handler();
}

}  // namespace

void install_interrupt_handler(InterruptHandler handler) {
  installed = handler;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // One interrupt at a time: the handler ends the program and must not be
  // re-entered by a second signal halfway through its clean-up.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace platform
