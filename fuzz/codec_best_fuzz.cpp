// CX_COMPRESS_BEST at a random effort and capacity: every block it calls
// usable must be at most the capacity, decode to the source, and leave every
// byte of the destination past it untouched (it promises no margin). Any
// failure aborts.
//
// Input: 1 byte effort selector, 2 bytes capacity selector, then the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/cx.h"
#include "codec/format.h"

namespace {

constexpr uint8_t kCanary = 0x5A;

[[noreturn]] void fail(const char* what, unsigned effort, size_t n, unsigned capacity) {
  std::fprintf(stderr, "codec_best: %s (effort %u, n %zu, capacity %u)\n", what, effort, n,
               capacity);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Mostly the two efforts; now and then one that must be refused.
  const uint16_t effort = data[0] % 8 == 7 ? data[0] / 8 % 4 * 3 : 1 + data[0] % 2;
  const unsigned capSel = data[1] | data[2] << 8;
  data += 3, size -= 3;
  if (size > CX_MAX_BLOCK) size = CX_MAX_BLOCK;
  const uint16_t n = static_cast<uint16_t>(size);
  const uint16_t capacity =
      capSel % 4 == 0 ? uint16_t{CX_MAX_BLOCK} : static_cast<uint16_t>(capSel % (n + 40u));

  static std::vector<uint64_t> work(CX_BEST_WORK_SIZE / 8);
  // Exact sizes, so that the sanitizers see any access beyond them.
  std::vector<uint8_t> src(data, data + n);
  std::vector<uint8_t> dest(capacity + 64u, kCanary);
  std::vector<uint16_t> decodeWork(CX_DECODE_WORK_MIN / 2);
  const uint16_t r = CX_COMPRESS_BEST(effort, dest.data(), capacity, src.data(), n,
                                      reinterpret_cast<uint8_t*>(work.data()), CX_BEST_WORK_SIZE);
  if (effort != CX_EFFORT_FAST && effort != CX_EFFORT_STRONG) {
    if (r != CX_UNSUPPORTED) fail("effort not refused", effort, n, capacity);
    return 0;
  }
  if (r > n) fail("error result", effort, n, capacity);
  const size_t written = r < n ? r : 0;
  for (size_t k = written; k < dest.size(); ++k)
    if (dest[k] != kCanary) fail("wrote past the block", effort, n, capacity);
  if (r == n) return 0;
  if (r > capacity) fail("block longer than the capacity", effort, n, capacity);
  std::vector<uint8_t> block(dest.begin(), dest.begin() + r);
  std::vector<uint8_t> out(n);
  const uint16_t d =
      CX_DECOMPRESS(out.data(), n, block.data(), r, reinterpret_cast<uint8_t*>(decodeWork.data()),
                    CX_DECODE_WORK_MIN);
  if (d != n) fail("decoded length differs", effort, n, capacity);
  if (std::memcmp(out.data(), src.data(), n) != 0)
    fail("decoded bytes differ", effort, n, capacity);
  return 0;
}
