// The interrupt handler: SIGINT, SIGTERM and SIGHUP reach it, and an
// interrupt held back arrives when it is released.
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

namespace {

int report_fd = -1;

void on_break() {
  const char mark = 'B';
  if (write(report_fd, &mark, 1) != 1) _exit(4);
  _exit(0);
}

// Cleans up (the mark) and ends by the signal that came, as brevia does.
void on_break_then_end_by_signal() {
  const char mark = 'S';
  if (write(report_fd, &mark, 1) != 1) _exit(4);
  platform::end_by_signal(platform::interrupt_signal());
}

struct ChildEnd {
  std::string marks;  // what the child wrote to report_fd
  int status = -1;    // its exit status, -1 when it did not exit
  int signal = 0;     // the signal that ended it, 0 when none did
};

// Runs body in a forked child with the handler installed. A body that
// returns has seen the handler fail to end it: the child ends with 3.
ChildEnd RunWithHandler(const std::function<void()>& body,
                        platform::InterruptHandler handler = on_break) {
  ChildEnd end;
  int ends[2];
  if (pipe(ends) != 0) return end;
  const pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    close(ends[0]);
    report_fd = ends[1];
    platform::install_interrupt_handler(handler);
    body();
    _exit(3);
  }
  close(ends[1]);
  int status = 0;
  const bool waited = waitpid(child, &status, 0) == child;
  char marks[8];
  for (ssize_t got; (got = read(ends[0], marks, sizeof marks)) > 0;) end.marks.append(marks, got);
  close(ends[0]);
  if (waited && WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (waited && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

TEST(InterruptHandler, InterruptTerminateAndHangUpReachTheHandler) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const ChildEnd end = RunWithHandler([&] { raise(signal_number); });
    EXPECT_EQ(end.marks, "B") << strsignal(signal_number);
    EXPECT_EQ(end.status, 0) << strsignal(signal_number);
  }
}

TEST(InterruptHandler, AHandlerEndsTheProgramByTheSignalThatCame) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const ChildEnd end = RunWithHandler([&] { raise(signal_number); }, on_break_then_end_by_signal);
    EXPECT_EQ(end.marks, "S") << strsignal(signal_number);
    EXPECT_EQ(end.signal, signal_number) << strsignal(signal_number);
  }
}

TEST(InterruptHandler, HeldInterruptArrivesOnRelease) {
  const ChildEnd end = RunWithHandler([] {
    platform::hold_interrupts();
    raise(SIGTERM);
    const char held = 'H';  // still running: the signal waits
    if (write(report_fd, &held, 1) != 1) _exit(4);
    platform::release_interrupts();
  });
  EXPECT_EQ(end.marks, "HB");
  EXPECT_EQ(end.status, 0);
}

}  // namespace
