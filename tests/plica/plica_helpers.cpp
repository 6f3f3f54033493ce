/*
 * Makes repeatable test input, runs plica as a child process and looks into what it wrote or is
 * doing. A run goes from arguments and options to a ChildCommand, through a pipe or a terminal,
 * and comes back as a PlicaRun with the results file read in. Interrupt tests start the child
 * themselves and hand over its pid, whose state, signal mask and file positions are then read from
 * Linux's /proc.
 */
#include "plica_helpers.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>

std::string wordy_bytes(size_t size, unsigned seed) {
  static const char* const words[] = {
      "brevia ", "packs ",  "the ", "first ",   "image ", "of ",       "a ",     "GIF ",
      "into ",   "blocks ", "and ", "frames, ", "then ",  "restores ", "every ", "byte.\n"};
  // The standard fixes this engine's sequence, so a seed gives the same bytes on every run and a
  // test can rebuild its input instead of keeping it.
  std::mt19937 engine(seed);
  std::string bytes;
  while (bytes.size() < size) bytes += words[engine() % 16];
  bytes.resize(size);
  return bytes;
}

ChildCommand plica_command(const std::string& dir, const std::vector<std::string>& arguments,
                           const RunOptions& options) {
  ChildCommand command;
  command.program = PLICA_PATH;
  command.args = arguments;
  command.cwd = dir;
  command.data_limit = options.data_limit;
  command.file_size_limit = options.file_size_limit;
  command.env = options.environment;
  return command;
}

PlicaRun run_plica(const std::string& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
  const ChildCommand command = plica_command(dir, arguments, options);
  const Outcome outcome =
      ChildRun(command, options.terminal ? ChildRun::Via::kTerminal : ChildRun::Via::kPipes)
          .Finish();
  PlicaRun run;
  run.status = outcome.status;
  run.shown = outcome.out + outcome.err;
  // A results.dat from an earlier run counts too: this alone does not show that the present run
  // wrote one.
  run.has_results = fs::exists(fs::path(dir) / "results.dat");
  if (run.has_results) run.results = ReadFile(dir + "/results.dat");
  return run;
}

std::FILE* file_holding(const std::string& bytes) {
  std::FILE* file = MemoryFile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Reading must start at the first byte, and C requires a reposition between writing and reading
  // one stream. The caller closes the file.
  std::rewind(file);
  return file;
}

bool split_frames(const std::string& stream, std::vector<Frame>& frames) {
  frames.clear();
  size_t position = 0;
  while (position < stream.size()) {
    if (stream.size() - position < 2) return false;
    // Low byte first: 2C 01 gives 0x2C + 0x100 = 300. The casts to uint8_t keep bytes from 0x80 up
    // from being sign-extended into the other half.
    const uint16_t length = static_cast<uint16_t>(static_cast<uint8_t>(stream[position]) |
                                                  static_cast<uint8_t>(stream[position + 1]) << 8);
    position += 2;
    if (stream.size() - position < length) return false;
    frames.push_back({length, stream.substr(position, length)});
    position += length;
  }
  return true;
}

namespace {

// The state letter of /proc/<pid>/stat, '?' when it cannot be read.
char process_state(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return '?';
  char state = '?';
  if (std::fscanf(stat, "%*d %*s %c", &state) != 1) state = '?';
  std::fclose(stat);
  return state;
}

// Whether the main thread's mask holds signal_number (SigBlk in its status).
bool main_thread_holds(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The mask is hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, or 4000.
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
  }
  // An unreadable mask counts as held, so the trial is not taken as proof.
  return true;
}

// Whether pid has input open and has not yet read it to its end.
bool still_reading(pid_t pid, const std::string& input) {
  std::error_code ignored;
  const auto size = fs::file_size(input, ignored);
  const fs::path canonical = fs::canonical(input, ignored);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (fs::directory_iterator it(fds, ignored), end; !ignored && it != end; it.increment(ignored)) {
    // Its own error code, because one set in the loop's would end the search at a descriptor that
    // cannot be read.
    std::error_code gone;
    if (fs::read_symlink(it->path(), gone) != canonical) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       it->path().filename().string());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("pos:", 0) == 0) return std::stoull(line.substr(4)) < size;
    }
  }
  return false;
}

}  // namespace

bool interrupt_while_stopped(pid_t pid, int signal_number, const std::string& input) {
  if (kill(pid, SIGSTOP) != 0) return false;
  char state = process_state(pid);
  // SIGSTOP takes effect some time after kill returns, so wait for it, ten seconds or a little
  // more, giving up early once the process has ended.
  for (int i = 0; i < 20000 && state != 'T' && state != 'Z' && state != '?'; ++i) {
    usleep(500);
    state = process_state(pid);
  }
  // A stopped process takes a pending signal before it runs on; still
  // reading, it has blocks ahead of it, so even a runtime that hands signals
  // on at its next call (ThreadSanitizer's) does so before the stream is whole.
  const bool taken =
      state == 'T' && !main_thread_holds(pid, signal_number) && still_reading(pid, input);
  kill(pid, signal_number);
  // Sent even when the trial does not count, or the child would stay stopped and never finish.
  kill(pid, SIGCONT);
  return taken;
}
