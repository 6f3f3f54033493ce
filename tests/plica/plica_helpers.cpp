#include "plica_helpers.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

TempDir::TempDir() {
  char templ[] = "/tmp/brevia-plica-XXXXXX";
  if (mkdtemp(templ) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine() & 0xFF);
  return bytes;
}

std::string wordy_bytes(size_t size, unsigned seed) {
  static const char* const words[] = {
      "brevia ", "packs ",  "the ", "first ",   "image ", "of ",       "a ",     "GIF ",
      "into ",   "blocks ", "and ", "frames, ", "then ",  "restores ", "every ", "byte.\n"};
  std::mt19937 engine(seed);
  std::string bytes;
  while (bytes.size() < size) bytes += words[engine() % 16];
  bytes.resize(size);
  return bytes;
}

namespace {

[[noreturn]] void exec_plica(const fs::path& dir, const std::vector<std::string>& arguments) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  std::string program = PLICA_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or EIO once the pty's slave side is closed
    }
  }
  return text;
}

PlicaRun run_plica(const fs::path& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
  PlicaRun run;
  int reader = -1;
  pid_t child;
  if (options.terminal) {
    child = forkpty(&reader, nullptr, nullptr, nullptr);
    if (child == 0) {
      unsetenv("NO_COLOR");
      exec_plica(dir, arguments);
    }
  } else {
    int ends[2];
    if (pipe(ends) != 0) return run;
    child = fork();
    if (child == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(ends[1], STDOUT_FILENO);
      dup2(ends[1], STDERR_FILENO);
      close(ends[0]);
      if (options.limit_resource >= 0) {
        rlimit limit{options.limit, options.limit};
        if (setrlimit(options.limit_resource, &limit) != 0) _exit(125);
      }
      exec_plica(dir, arguments);
    }
    close(ends[1]);
    reader = ends[0];
  }
  if (child < 0) return run;
  run.shown = drain(reader);
  close(reader);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.has_results = fs::exists(dir / "results.dat");
  if (run.has_results) run.results = read_file(dir / "results.dat");
  return run;
}

pid_t start_plica(const fs::path& dir, const std::vector<std::string>& arguments, int* terminal) {
  if (terminal != nullptr) {
    pid_t child = forkpty(terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      unsetenv("NO_COLOR");
      exec_plica(dir, arguments);
    }
    return child;
  }
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    exec_plica(dir, arguments);
  }
  return child;
}

bool split_frames(const std::string& stream, std::vector<Frame>& frames) {
  frames.clear();
  size_t position = 0;
  while (position < stream.size()) {
    if (stream.size() - position < 2) return false;
    const uint16_t length = static_cast<uint16_t>(static_cast<uint8_t>(stream[position]) |
                                                  static_cast<uint8_t>(stream[position + 1]) << 8);
    position += 2;
    if (stream.size() - position < length) return false;
    frames.push_back({length, stream.substr(position, length)});
    position += length;
  }
  return true;
}
