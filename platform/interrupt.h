// Ctrl-Break: SIGINT, SIGTERM and SIGHUP all call one handler of the program's.
#ifndef BREVIA_PLATFORM_INTERRUPT_H
#define BREVIA_PLATFORM_INTERRUPT_H

namespace platform {

// The handler runs in signal context: it may only make async-signal-safe calls
// (unlink, write, close, tcsetattr, _exit) and must end the program itself.
using InterruptHandler = void (*)();

void install_interrupt_handler(InterruptHandler handler);

}  // namespace platform

#endif
