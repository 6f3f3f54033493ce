// Reading keys: terminal keys and sequences, no echo, a hang-up or the end of
// piped input as the end of input, and the terminal restored when an
// interrupt ends a read.
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/interrupt.h"
#include "tests/support/child.h"

namespace {

// A read that never returns fails its test within this time rather than
// holding the whole suite until its limit.
constexpr int kReadDeadlineMs = 3000;

// Waits for the child until the deadline, then kills it; its wait status, or
// -1 when it had to be killed.
int wait_within(pid_t child, int ms = kReadDeadlineMs) {
  int status = 0;
  for (int waited = 0; waited <= ms; waited += 5) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0) return -1;
    usleep(5000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "the child did not end within " << ms << " ms";
  return -1;
}

// Reads count keys in a child whose standard input is fd; fewer come back
// when the reads did not finish by the deadline.
std::vector<int> keys_within(int fd, size_t count) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    dup2(fd, STDIN_FILENO);
    for (size_t i = 0; i < count; ++i) {
      const int key = platform::read_key();
      if (write(ends[1], &key, sizeof key) != sizeof key) _exit(1);
    }
    _exit(0);
  }
  close(ends[1]);
  std::vector<int> keys;
  int key;
  pollfd from{ends[0], POLLIN, 0};
  while (child > 0 && keys.size() < count && poll(&from, 1, kReadDeadlineMs) > 0 &&
         read(ends[0], &key, sizeof key) == sizeof key)
    keys.push_back(key);
  close(ends[0]);
  if (child > 0) {
    if (keys.size() < count) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return keys;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(ReadKey, TerminalKeysAndSequences) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"plain key", "y", {'y'}},
      {"control key", "\x01", {1}},
      {"lone escape", "\x1b", {platform::KEY_ESC}},
      {"arrow up", "\x1b[Az", {platform::KEY_OTHER, 'z'}},
      {"ctrl+right", "\x1b[1;5Cz", {platform::KEY_OTHER, 'z'}},
      {"F5", "\x1b[15~z", {platform::KEY_OTHER, 'z'}},
      {"F1 (SS3)", "\x1bOPz", {platform::KEY_OTHER, 'z'}},
      {"F1 (Linux console)", "\x1b[[Az", {platform::KEY_OTHER, 'z'}},
      {"alt+x", "\x1bxz", {platform::KEY_OTHER, 'z'}},
      {"two arrows", "\x1b[A\x1b[B", {platform::KEY_OTHER, platform::KEY_OTHER}},
      {"high byte", "\xe9", {0xe9}},
  };
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios before;
  ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  for (const Case& c : cases) {
    terminal.type(c.typed);
    EXPECT_EQ(keys_within(terminal.slave, c.keys.size()), c.keys) << c.name;
    termios after;
    tcgetattr(terminal.slave, &after);
    EXPECT_TRUE(same_mode(before, after)) << c.name << ": terminal mode not restored";
  }
}

// Waits until a child's read_key has switched the terminal; false on timeout.
bool wait_for_raw_mode(int slave) {
  for (int i = 0; i < 1000; ++i) {
    termios now;
    tcgetattr(slave, &now);
    if (!(now.c_lflag & ICANON)) return true;
    usleep(2000);
  }
  return false;
}

TEST(ReadKey, KeyTypedDuringTheReadIsNotEchoed) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(terminal.slave, STDIN_FILENO);
    _exit(platform::read_key() == 'q' ? 0 : 1);
  }
  ASSERT_TRUE(wait_for_raw_mode(terminal.slave));
  terminal.type("q");
  const int status = wait_within(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.screen(50), "");
}

TEST(ReadKey, TerminalHangUpIsEndOfInput) {
  auto terminal = std::make_unique<PseudoTerminal>();
  ASSERT_TRUE(terminal->ok());
  int slave = dup(terminal->slave);
  close(terminal->master);
  terminal->master = -1;
  EXPECT_EQ(keys_within(slave, 1), std::vector<int>{platform::KEY_EOF});
  close(slave);
}

TEST(ReadKey, PipedBytesAreKeysAndEndIsEof) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string piped = "y\x1b[A";
  ASSERT_EQ(write(ends[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  close(ends[1]);
  // Not a terminal: no key sends sequences, so every byte is a key.
  EXPECT_EQ(keys_within(ends[0], 6),
            (std::vector<int>{'y', 27, '[', 'A', platform::KEY_EOF, platform::KEY_EOF}));
  close(ends[0]);
}

void restore_and_leave() {
  platform::restore_terminal();
  _exit(0);
}

TEST(ReadKey, InterruptDuringAReadRestoresTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios before;
  ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(terminal.slave, STDIN_FILENO);
    platform::install_interrupt_handler(restore_and_leave);
    platform::read_key();
    _exit(3);  // no key is ever typed
  }
  // Wait until the child is inside its read, with the terminal switched.
  EXPECT_TRUE(wait_for_raw_mode(terminal.slave));
  termios during;
  tcgetattr(terminal.slave, &during);
  EXPECT_FALSE(during.c_lflag & ECHO);
  kill(child, SIGINT);
  const int status = wait_within(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios after;
  tcgetattr(terminal.slave, &after);
  EXPECT_TRUE(same_mode(before, after));
}

}  // namespace
