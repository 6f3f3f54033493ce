#include "program_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "brevia/convert.h"
#include "brevia/payload.h"
#include "brevia/state.h"
#include "brevia/work_files.h"

extern char** environ;

namespace {

void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

std::vector<std::string> ChildEnvironment(const RunSpec& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("NO_COLOR=", 0) == 0 || entry.rfind("BREVIA=", 0) == 0) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : run.env) env.push_back(name + "=" + value);
  return env;
}

// The program to run, settled before the fork: a child must not set up an
// installation of its own, which nobody would remove.
std::string ProgramOf(const RunSpec& run) {
  return run.program.empty() ? Installed().brevia : run.program;
}

// In the child, after fork: never returns.
[[noreturn]] void ExecChild(const RunSpec& run, const std::string& program,
                            const std::vector<std::string>& env) {
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(120);
  if (run.address_space_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(run.address_space_limit),
                 static_cast<rlim_t>(run.address_space_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (run.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                 static_cast<rlim_t>(run.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (run.unprivileged && geteuid() == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool BreviaBuilt() {
#if defined(BREVIA_PATH)
  return true;
#else
  return false;
#endif
}

bool ProgramsBuilt() {
#if defined(BREVIA_PATH) && defined(PLICA_PATH)
  return true;
#else
  return false;
#endif
}

const Installation& Installed() {
  static std::unique_ptr<TempDir> dir;
  static Installation installation;
  if (!dir) {
    dir = std::make_unique<TempDir>();
    installation.dir = dir->path();
    chmod(installation.dir.c_str(), 0755);
#if defined(BREVIA_PATH)
    installation.brevia = installation.dir + "/brevia";
    installation.plica = installation.dir + "/plica";
    CopyExecutable(BREVIA_PATH, installation.brevia);
#if defined(PLICA_PATH)
    CopyExecutable(PLICA_PATH, installation.plica);
#else
    WriteScriptPlica(installation.dir, "exit 99");
#endif
#endif
  }
  return installation;
}

void CopyFile(const std::string& from, const std::string& to) { CopyExecutable(from, to); }

std::string InstallBreviaOnly(const std::string& dir) {
  const std::string path = dir + "/brevia";
  CopyExecutable(Installed().brevia, path);
  return path;
}

void WriteScriptPlica(const std::string& dir, const std::string& body) {
  const std::string path = dir + "/plica";
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

Outcome RunPiped(const RunSpec& run) {
  const std::vector<std::string> env = ChildEnvironment(run);
  const std::string program = ProgramOf(run);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecChild(run, program, env);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (run.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  Outcome outcome;
  std::string* sinks[] = {&outcome.out, &outcome.err};
  int fds[] = {out[0], err[0]};
  int open_outputs = 2;
  if (run.output_closed) {
    close(fds[0]);
    fds[0] = -1;
    --open_outputs;
  }
  while (open_outputs > 0) {
    pollfd polls[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(polls, in[1] >= 0 ? 3 : 2, 60000) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i]);
        fds[i] = -1;
        polls[i].fd = -1;
        --open_outputs;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      }
    }
    if (in[1] >= 0 && (polls[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(in[1], run.input.data() + written, run.input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put <= 0 || written == run.input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = DecodeStatus(status);
  return outcome;
}

PtyRun::PtyRun(const RunSpec& run) {
  const std::vector<std::string> env = ChildEnvironment(run);
  const std::string program = ProgramOf(run);
  winsize size{25, 80, 0, 0};
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) {
    termios attributes;
    tcgetattr(0, &attributes);
    attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(0, TCSANOW, &attributes);
    ExecChild(run, program, env);
  }
}

PtyRun::~PtyRun() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtyRun::ReadSome(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char buffer[65536];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool PtyRun::WaitFor(const std::string& text, size_t from, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (output_.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!ReadSome(static_cast<int>(left.count())) && status_ < 0) {
      // The child may have ended; nothing more will come.
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = DecodeStatus(status);
        while (ReadSome(0)) {
        }
        return output_.find(text, from) != std::string::npos;
      }
    }
  }
  return true;
}

bool PtyRun::SendKeys(const std::string& keys, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    termios attributes;
    if (tcgetattr(master_, &attributes) == 0 && !(attributes.c_lflag & (ICANON | ECHO))) break;
    if (std::chrono::steady_clock::now() > end) return false;
    ReadSome(5);
  }
  return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

Outcome PtyRun::Finish(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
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
  return Outcome{status_, output_, ""};
}

std::string Sgr(int colour) {
  const int order = ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
  return "\x1b[" + std::to_string((colour & 128) ? 5 : 25) + ";" +
         std::to_string(((colour & 8) ? 90 : 30) + order) + "m";
}

const char kCopyingPlica[] =
    "[ \"$1\" = lumen ] || exit 1\n"
    "if cp -- \"$3\" \"$4\"; then echo 0 > results.dat; else echo 3 > results.dat; fi";

namespace {

// Runs body with dir as the current directory.
template <typename Body>
bool InDirectory(const std::string& dir, Body body) {
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return false;
  const bool ok = body();
  return chdir(here) == 0 && ok;
}

}  // namespace

bool MakeCopiedPacked(const std::string& dir, const std::string& gif, const std::string& brv) {
  return InDirectory(dir, [&] {
    const bool ok = ConvertGifToUno(gif.c_str()) == 0 && BuildPayload(kBmpTemp, "payload.tmp").ok &&
                    Scramble("payload.tmp", brv.c_str()).ok;
    unlink(kBmpTemp);
    unlink("payload.tmp");
    return ok;
  });
}

std::string PayloadOf(const std::string& dir, const std::string& gif) {
  std::string payload;
  InDirectory(dir, [&] {
    const bool ok = ConvertGifToUno(gif.c_str()) == 0 && BuildPayload(kBmpTemp, "payload.tmp").ok;
    if (ok) payload = ReadFile("payload.tmp");
    unlink(kBmpTemp);
    unlink("payload.tmp");
    return ok;
  });
  return payload;
}
