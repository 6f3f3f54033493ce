// Restores the input as a packed stream. A stream that restores must pack
// and restore again to the same bytes; a stream that does not must be found
// damaged, and nothing may read or write outside a buffer (the sanitizers
// and the buffers' exact sizes see to that).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plica/framing.h"

namespace {

std::FILE* memory_file() {
  int fd = memfd_create("plica-fuzz", MFD_CLOEXEC);
  return fd < 0 ? nullptr : fdopen(fd, "w+b");
}

std::vector<uint8_t> contents(std::FILE* file) {
  std::vector<uint8_t> bytes;
  std::fflush(file);
  std::rewind(file);
  uint8_t buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

struct Buffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(plica::kInBufferSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(plica::kOutBufferSize);
  std::vector<uint8_t> temp = std::vector<uint8_t>(plica::kTempBufferSize);
  plica::Buffers view() { return {in.data(), out.data(), temp.data()}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Buffers buffers;
  std::FILE* stream = memory_file();
  std::FILE* restored = memory_file();
  if (stream == nullptr || restored == nullptr) std::abort();
  std::fwrite(data, 1, size, stream);
  std::rewind(stream);

  plica::Outcome outcome = plica::restore_stream(stream, restored, buffers.view(), nullptr);
  if (outcome != plica::Outcome::done && outcome != plica::Outcome::damaged) std::abort();
  if (outcome == plica::Outcome::done) {
    std::vector<uint8_t> first = contents(restored);
    std::FILE* packed = memory_file();
    std::FILE* again = memory_file();
    if (packed == nullptr || again == nullptr) std::abort();
    std::rewind(restored);
    if (plica::pack_stream(restored, packed, buffers.view(), first.size(), nullptr) !=
        plica::Outcome::done)
      std::abort();
    std::rewind(packed);
    if (plica::restore_stream(packed, again, buffers.view(), nullptr) != plica::Outcome::done)
      std::abort();
    if (contents(again) != first) std::abort();
    std::fclose(packed);
    std::fclose(again);
  }
  std::fclose(stream);
  std::fclose(restored);
  return 0;
}
