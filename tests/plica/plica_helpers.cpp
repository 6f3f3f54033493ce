#include "plica_helpers.h"

#include <random>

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
  run.has_results = fs::exists(fs::path(dir) / "results.dat");
  if (run.has_results) run.results = ReadFile(dir + "/results.dat");
  return run;
}

std::FILE* file_holding(const std::string& bytes) {
  std::FILE* file = MemoryFile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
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
