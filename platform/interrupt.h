// Ctrl-Break: SIGINT, SIGTERM and SIGHUP all call one handler of the program's.
#ifndef BREVIA_PLATFORM_INTERRUPT_H
#define BREVIA_PLATFORM_INTERRUPT_H

namespace platform {

// The handler runs in signal context: it may only make async-signal-safe calls
// (unlink, write, close, tcsetattr, _exit) and must end the program itself.
using InterruptHandler = void (*)();

void install_interrupt_handler(InterruptHandler handler);

// The signal that called the handler last (SIGINT, SIGTERM or SIGHUP), 0
// before any. Async-signal-safe.
int interrupt_signal();

// Ends the program by signal_number with its default disposition, as an
// interrupted tool should, so that a calling shell sees it (status 128 + the
// signal) and stops a loop; 128 + the signal as an exit status should the
// signal not end it. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal_number);

// Holds SIGINT, SIGTERM and SIGHUP back until release_interrupts(), for a
// step that must either finish or not begin (creating a file and noting that
// it exists, writing a program's last answer). A held signal arrives on release.
void hold_interrupts();
void release_interrupts();

}  // namespace platform

#endif
