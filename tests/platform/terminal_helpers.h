// A pseudo-terminal for tests: the slave side stands in for the user's
// terminal, the master side for the user typing and the screen.
#ifndef BREVIA_TESTS_PLATFORM_TERMINAL_HELPERS_H
#define BREVIA_TESTS_PLATFORM_TERMINAL_HELPERS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct PseudoTerminal {
  int master = -1;
  int slave = -1;

  PseudoTerminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
  }
  ~PseudoTerminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }

  void type(const std::string& keys) const {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
  }

  // Everything that reaches the screen until it stays quiet for quiet_ms.
  std::string screen(int quiet_ms = 100) const {
    std::string text;
    pollfd output{master, POLLIN, 0};
    char buffer[4096];
    while (poll(&output, 1, quiet_ms) > 0) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }
};

#endif
