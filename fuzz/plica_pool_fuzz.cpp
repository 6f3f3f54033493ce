// Restores the input as a packed stream twice: with the sequential loop and
// with the worker pool, a worker for each frame up to three. Both must come
// to the same outcome and, when the stream restores, the same bytes: the
// first failing frame in stream order decides, however the workers ran. A
// stream with method-3 frames is restored as plica restores it, by pools
// whose work areas have room for the pixel coder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plica/framing.h"
#include "plica/pool.h"
#include "tests/support/files.h"

namespace {

constexpr size_t kWorkers = 3;

// A pool of one and a pool of kWorkers, each worker with work_size bytes.
struct Pools {
  plica::Pool one, many;
  explicit Pools(size_t work_size) {
    if (one.allocate(1, work_size) != 1 || many.allocate(kWorkers, work_size) != kWorkers)
      std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pools lz(plica::kTempBufferSize), pixels(CX_PIXEL_WORK_SIZE);
  std::FILE* stream = MemoryFile();
  std::fwrite(data, 1, size, stream);
  std::rewind(stream);

  plica::StreamCount count;
  const plica::Outcome counted = plica::count_frames(stream, count);
  if (counted != plica::Outcome::done && counted != plica::Outcome::damaged) std::abort();
  if (counted == plica::Outcome::done) {
    plica::Pool& one = count.pixels ? pixels.one : lz.one;
    plica::Pool& pool = count.pixels ? pixels.many : lz.many;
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
