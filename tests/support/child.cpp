/*
 * Starts a program with fork and execve, on three pipes or on a pseudo-terminal, gathers what it
 * writes and reduces its end to one integer. The constructor prepares the exec arrays, forks, and
 * leaves the parent holding either master_ or the pipe ends, and that choice decides which way
 * Finish goes. status_ stays negative until the child has been reaped; the terminal loops and the
 * destructor go by it, because a reaped pid must not be waited for or killed again.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<std::string> ChildEnvironment(const ChildCommand& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The = in each prefix makes the name match whole: TERM=vt100 is dropped, TERMINFO=/x is kept.
    if (entry.rfind("NO_COLOR=", 0) == 0 || entry.rfind("BREVIA=", 0) == 0 ||
        entry.rfind("TERM=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  // A terminal that takes escape sequences, whatever the test runner has
  // (CI has none), unless the run names its own.
  bool term = false;
  for (const auto& [name, value] : run.env) term = term || name == "TERM";
  if (!term) env.push_back("TERM=xterm");
  for (const auto& [name, value] : run.env) env.push_back(name + "=" + value);
  return env;
}

// A negative value leaves the inherited limit alone. Soft and hard limits are set alike, so an
// unprivileged program cannot raise its own again.
void Limit(int resource, long bytes) {
  if (bytes < 0) return;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &limit) != 0) _exit(125);
}

// The argument and environment arrays execve takes, made before the fork:
// the tests fork while other threads of theirs allocate, and a child that
// allocated could wait forever on a lock one of those threads held.
struct ExecArrays {
  // envp points into these strings and argv into those of the ChildCommand, so neither may change
  // or go away before execve.
  std::vector<std::string> env;
  std::vector<char*> argv, envp;

  explicit ExecArrays(const ChildCommand& run) : env(ChildEnvironment(run)) {
    argv.push_back(const_cast<char*>(run.program.c_str()));
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    // execve finds the end of either array by its null pointer.
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
};

// In the child, after fork: never returns, and allocates nothing.
[[noreturn]] void ExecChild(const ChildCommand& run, const ExecArrays& arrays) {
  // The mounts are made private before /proc is covered; otherwise the tmpfs could spread to the
  // namespace the tests run in. This has to come before the user change below, since mounting
  // needs privilege.
  if (run.without_proc &&
      (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
       mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
    _exit(kCannotHideProc);
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(120);
  Limit(RLIMIT_AS, run.address_space_limit);
  Limit(RLIMIT_DATA, run.data_limit);
  // SIGXFSZ keeps its default disposition: the programs must ignore it themselves.
  Limit(RLIMIT_FSIZE, run.file_size_limit);
  if (run.unprivileged && geteuid() == 0) {
    // The group goes first: once the user ID is given up, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
  }
  execve(run.program.c_str(), arrays.argv.data(), arrays.envp.data());
  // Reached only when execve fails. _exit, unlike exit, does not flush the stdio buffers copied
  // from the parent, whose contents would otherwise come out twice.
  _exit(127);
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  // The -1 makes a second call harmless, and poll skips a negative descriptor.
  fd = -1;
}

}  // namespace

ChildRun::ChildRun(const ChildCommand& run, Via via)
    : input_(run.input), output_closed_(run.output_closed) {
  // Settled before the fork: the child only execs.
  const ExecArrays arrays(run);
  if (via == Via::kTerminal) {
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      termios attributes;
      tcgetattr(0, &attributes);
      // With OPOST on, the terminal would turn each "\n" into "\r\n". It is cleared before the
      // exec, so it holds from the program's first byte.
      attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(0, TCSANOW, &attributes);
      ExecChild(run, arrays);
    }
    return;
  }
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Once the ends are copied to 0, 1 and 2 the originals must go: a child still holding in[1]
    // would keep its own standard input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecChild(run, arrays);
  }
  // The parent gives up the child's ends; a write end left open here would keep the outputs from
  // reaching end of file in FinishPiped.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child may end without reading its input. The write then fails with EPIPE, which FinishPiped
  // takes as the end of the input, instead of killing the test process. The setting holds for the
  // whole process.
  signal(SIGPIPE, SIG_IGN);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

ChildRun::~ChildRun() {
  // Not reaped yet, so the pid still belongs to this child; the wait after the kill leaves no
  // zombie.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int* fd : {&master_, &in_, &out_fd_, &err_fd_}) CloseIfOpen(*fd);
}

// False means that the time ran out or that nothing can be read any more; on Linux, reading the
// master fails once the slave side is closed. Callers tell the two apart with waitpid.
bool ChildRun::ReadSome(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char buffer[65536];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  out_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool ChildRun::WaitFor(const std::string& text, size_t from, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The search runs over all the output gathered since from, so text split between two reads is
  // still found, and text already there returns at once.
  while (out_.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!ReadSome(static_cast<int>(left.count())) && status_ < 0) {
      // The child may have ended; nothing more will come.
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = DecodeStatus(status);
        // The last bytes of an ended child may still sit in the terminal's buffer, so they are
        // drained before the final search.
        while (ReadSome(0)) {
        }
        return out_.find(text, from) != std::string::npos;
      }
    }
  }
  return true;
}

bool ChildRun::SendKeys(const std::string& keys, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    termios attributes;
    // Both bits must be clear. Keys sent earlier would be echoed into the output or held back
    // until a newline.
    if (tcgetattr(master_, &attributes) == 0 && !(attributes.c_lflag & (ICANON | ECHO))) break;
    if (std::chrono::steady_clock::now() > end) return false;
    // Reading while waiting keeps a child that writes a lot from blocking on a full terminal
    // buffer before it gets to its key loop.
    ReadSome(5);
  }
  return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

Outcome ChildRun::Finish(int ms) {
  if (master_ < 0) return FinishPiped(ms);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Skipped when WaitFor has already reaped the child, as waitpid could not return that pid a
  // second time.
  while (status_ < 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = DecodeStatus(status);
      break;
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = 200;
      break;
    }
    ReadSome(10);
  }
  while (ReadSome(0)) {
  }
  return Outcome{status_, out_, ""};
}

Outcome ChildRun::FinishPiped(int ms) {
  size_t written = 0;
  // With nothing to send, closing at once gives the child its end of file.
  if (input_.empty()) CloseIfOpen(in_);
  std::string* sinks[] = {&out_, &err_text_};
  int* fds[] = {&out_fd_, &err_fd_};
  int open_outputs = 2;
  if (output_closed_) {
    // With no reader left, the child's writes to standard output meet a broken pipe.
    CloseIfOpen(out_fd_);
    --open_outputs;
  }
  while (open_outputs > 0) {
    // A closed output is -1 here, which poll ignores. in_ stands last so that a count of 2 leaves
    // it out.
    pollfd polls[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {in_, POLLOUT, 0}};
    if (poll(polls, in_ >= 0 ? 3 : 2, ms) <= 0) {
      kill(pid_, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A writer that has gone may show as POLLHUP without POLLIN; the read that then returns 0 is
      // what closes the descriptor and counts it off.
      if (*fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(*fds[i], buffer, sizeof buffer);
      if (got <= 0) {
        CloseIfOpen(*fds[i]);
        --open_outputs;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      }
    }
    if (in_ >= 0 && (polls[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(in_, input_.data() + written, input_.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // A short write goes on from written in the next round. A failed one closes the pipe just as
      // full delivery does.
      if (put <= 0 || written == input_.size()) CloseIfOpen(in_);
    }
  }
  for (int* fd : {&out_fd_, &err_fd_, &in_}) CloseIfOpen(*fd);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = DecodeStatus(status);
  return Outcome{status_, out_, err_text_};
}

Outcome RunPiped(const ChildCommand& run) { return ChildRun(run, ChildRun::Via::kPipes).Finish(); }

int RunWithFileSizeLimit(unsigned long limit, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(99);
    // _exit skips static destructors; with exit, the child's copy of the ScratchDir object would
    // delete the directory the parent still uses. Stdio buffers are not flushed either, so body
    // must flush or close what it writes.
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

PseudoTerminal::PseudoTerminal() {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
}

PseudoTerminal::~PseudoTerminal() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void PseudoTerminal::type(const std::string& keys) const {
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
}

std::string PseudoTerminal::screen(int quiet_ms) const {
  std::string text;
  pollfd output{master, POLLIN, 0};
  char buffer[4096];
  // The wait starts afresh after each read, so quiet_ms counts from the last bytes, not from the
  // call.
  while (poll(&output, 1, quiet_ms) > 0) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}
