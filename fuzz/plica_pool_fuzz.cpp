// Restores the input as a packed stream twice: with the sequential loop and
// with the worker pool, a worker for each frame up to three. Both must come
// to the same outcome and, when the stream restores, the same bytes: the
// first failing frame in stream order decides, however the workers ran.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plica/framing.h"
#include "plica/pool.h"
#include "tests/support/files.h"

namespace {

constexpr size_t kWorkers = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plica::Pool one, pool;
  if (one.workers() == 0 && one.allocate(1, plica::kTempBufferSize) != 1) std::abort();
  if (pool.workers() == 0 && pool.allocate(kWorkers, plica::kTempBufferSize) != kWorkers)
    std::abort();
  std::FILE* stream = MemoryFile();
  std::fwrite(data, 1, size, stream);
  std::rewind(stream);

  plica::StreamCount count;
  const plica::Outcome counted = plica::count_frames(stream, count);
  if (counted != plica::Outcome::done && counted != plica::Outcome::damaged) std::abort();
  if (counted == plica::Outcome::done) {
    // The sequential loop of a pool of one, then the workers.
    std::FILE* alone = MemoryFile();
    std::FILE* many = MemoryFile();
    const plica::Outcome sequential = one.restore(stream, alone, count, nullptr);
    std::rewind(stream);
    const plica::Outcome pooled = pool.restore(stream, many, count, nullptr);
    if (pooled != sequential) std::abort();
    if (sequential == plica::Outcome::done && ReadAllBytes(alone) != ReadAllBytes(many))
      std::abort();
    std::fclose(alone);
    std::fclose(many);
  }
  std::fclose(stream);
  return 0;
}
