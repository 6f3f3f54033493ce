#include "platform/keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/interrupt.h"
#include "tests/support/child.h"

namespace {

// Puts fd in place of standard input for the life of the object.
class StandardInput {
 public:
  explicit StandardInput(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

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
  StandardInput input(terminal.slave);
  for (const Case& c : cases) {
    terminal.type(c.typed);
    std::vector<int> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(platform::read_key());
    EXPECT_EQ(keys, c.keys) << c.name;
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
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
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
  StandardInput input(slave);
  EXPECT_EQ(platform::read_key(), platform::KEY_EOF);
  close(slave);
}

TEST(ReadKey, PipedBytesAreKeysAndEndIsEof) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string piped = "y\x1b[A";
  ASSERT_EQ(write(ends[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  close(ends[1]);
  StandardInput input(ends[0]);
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(platform::read_key());
  close(ends[0]);
  // Not a terminal: no key sends sequences, so every byte is a key.
  EXPECT_EQ(keys, (std::vector<int>{'y', 27, '[', 'A', platform::KEY_EOF, platform::KEY_EOF}));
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
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios after;
  tcgetattr(terminal.slave, &after);
  EXPECT_TRUE(same_mode(before, after));
}

}  // namespace
