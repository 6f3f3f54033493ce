#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

int report_fd = -1;

void on_break() {
  const char mark = 'B';
  if (write(report_fd, &mark, 1) != 1) _exit(4);
  _exit(0);
}

TEST(InterruptHandler, InterruptTerminateAndHangUpReachTheHandler) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      report_fd = ends[1];
      platform::install_interrupt_handler(on_break);
      raise(signal_number);
      _exit(3);  // the handler never returned control here
    }
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char mark = 0;
    EXPECT_EQ(read(ends[0], &mark, 1), 1) << strsignal(signal_number);
    close(ends[0]);
    EXPECT_EQ(mark, 'B');
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal_number);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace

namespace {

TEST(InterruptHandler, HeldInterruptArrivesOnRelease) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    report_fd = ends[1];
    platform::install_interrupt_handler(on_break);
    platform::hold_interrupts();
    raise(SIGTERM);
    const char held = 'H';  // still running: the signal waits
    if (write(report_fd, &held, 1) != 1) _exit(4);
    platform::release_interrupts();
    _exit(3);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char marks[3] = {};
  EXPECT_EQ(read(ends[0], marks, 2), 2);
  close(ends[0]);
  EXPECT_STREQ(marks, "HB");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
