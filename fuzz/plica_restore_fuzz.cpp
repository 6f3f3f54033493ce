// Restores the input as a packed stream. A stream that restores must pack
// and restore again to the same bytes, with plica's mode "i" or, for an input
// of a length of 8k + 1, its mode "b"; a stream that does not must be found damaged,
// and nothing may read or write outside a buffer (the sanitizers and the
// buffers' exact sizes see to that). RestoredBound, which brevia uses to
// refuse a stream before it is restored, must bound what any stream restores
// to, give the same bound however the stream is cut into pieces, and bound a
// stream plica packed from n bytes by n rounded up to a whole block.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plica/framing.h"
#include "tests/support/files.h"

namespace {

struct Buffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(plica::kInBufferSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(plica::kOutBufferSize);
  std::vector<uint8_t> temp = std::vector<uint8_t>(plica::kTempBufferSize);
  // Mode "b"'s work area, from malloc as plica takes it (the codec wants it aligned).
  std::unique_ptr<uint8_t, decltype(&std::free)> best{
      static_cast<uint8_t*>(std::malloc(plica::kBestPacker.work_size)), &std::free};
  plica::Buffers view() { return {in.data(), out.data(), temp.data()}; }
  plica::Buffers bestView() { return {in.data(), out.data(), best.get()}; }
};

uint64_t bound_of(const uint8_t* data, size_t size) {
  plica::RestoredBound bound;
  bound.feed(data, size);
  return bound.most();
}

// The bound fed in pieces: one cut taken from the stream's own bytes, then
// pieces of 1 to 7 bytes, so that every state is left at a piece's end.
uint64_t bound_in_pieces(const uint8_t* data, size_t size) {
  plica::RestoredBound bound;
  size_t at = size > 0 ? data[size - 1] % (size + 1) : 0;
  bound.feed(data, at);
  for (size_t step = 1; at < size; step = step % 7 + 1) {
    const size_t n = size - at < step ? size - at : step;
    bound.feed(data + at, n);
    at += n;
  }
  return bound.most();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Buffers buffers;
  if (buffers.best == nullptr) std::abort();
  std::FILE* stream = MemoryFile();
  std::FILE* restored = MemoryFile();
  std::fwrite(data, 1, size, stream);
  std::rewind(stream);

  const uint64_t most = bound_of(data, size);
  if (bound_in_pieces(data, size) != most) std::abort();

  plica::Outcome outcome = plica::restore_stream(stream, restored, buffers.view(), nullptr);
  if (outcome != plica::Outcome::done && outcome != plica::Outcome::damaged) std::abort();
  if (outcome == plica::Outcome::done) {
    std::vector<uint8_t> first = ReadAllBytes(restored);
    if (first.size() > most) std::abort();
    std::FILE* packed = MemoryFile();
    std::FILE* again = MemoryFile();
    std::rewind(restored);
    const bool best = size % 8 == 1;
    if (plica::pack_stream(
            restored, packed, best ? buffers.bestView() : buffers.view(), first.size(), nullptr,
            best ? plica::kBestPacker : plica::kLevel3Packer) != plica::Outcome::done)
      std::abort();
    const std::vector<uint8_t> stream_bytes = ReadAllBytes(packed);
    const uint64_t blocks = (first.size() + plica::kBlockSize - 1) / plica::kBlockSize;
    if (bound_of(stream_bytes.data(), stream_bytes.size()) > blocks * plica::kBlockSize)
      std::abort();
    std::rewind(packed);
    if (plica::restore_stream(packed, again, buffers.view(), nullptr) != plica::Outcome::done)
      std::abort();
    if (ReadAllBytes(again) != first) std::abort();
    std::fclose(packed);
    std::fclose(again);
  }
  std::fclose(stream);
  std::fclose(restored);
  return 0;
}
