// Compress-then-decompress with every level's row of the encoder table, with a capacity and a work
// size taken from the input: every block that CX_COMPRESS calls usable must decode to the source,
// and nothing may be written past the capacity plus the encoder's margin. Any failure aborts.
//
// Input: 2 bytes capacity selector, 2 bytes work-size selector, then the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/cx.h"
#include "codec/encoders.h"
#include "codec/format.h"

namespace {

constexpr uint16_t kMargin = 64;      // what the encoder may write past the capacity
constexpr uint16_t kDestSlack = 300;  // what a caller must own past it
constexpr uint8_t kCanary = 0x5A;

[[noreturn]] void fail(const char* what, unsigned level, size_t n, unsigned capacity,
                       unsigned work) {
  std::fprintf(stderr, "codec_roundtrip: %s (level %u, n %zu, capacity %u, work %u)\n", what, level,
               n, capacity, work);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const unsigned capSel = data[0] | data[1] << 8;
  const unsigned workSel = data[2] | data[3] << 8;
  data += 4, size -= 4;
  if (size > CX_MAX_BLOCK) size = CX_MAX_BLOCK;
  const uint16_t n = static_cast<uint16_t>(size);
  // A quarter of the inputs get the largest capacity, the rest one near n.
  const uint16_t capacity =
      capSel % 4 == 0 ? uint16_t{CX_MAX_BLOCK} : static_cast<uint16_t>(capSel % (n + 40u));
  const uint16_t workSize = static_cast<uint16_t>(
      CX_ENCODE_WORK_MIN + workSel % (CX_ENCODE_WORK_MAX - CX_ENCODE_WORK_MIN + 1));

  // Exact sizes, so that the sanitizers see any access beyond them.
  std::vector<uint8_t> src(data, data + n);
  std::vector<uint16_t> work((workSize + 1) / 2);
  std::vector<uint16_t> decodeWork(CX_DECODE_WORK_MIN / 2);
  std::vector<uint8_t> out(n);
  for (const CxEncoder& row : kCxEncoders) {
    if (row.entry != CxEntry::compress) continue;
    const unsigned level = row.argument;
    std::vector<uint8_t> dest(capacity + kDestSlack, kCanary);
    const uint16_t r = cx_encode(row, dest.data(), capacity, src.data(), n,
                                 reinterpret_cast<uint8_t*>(work.data()), workSize);
    if (r > n) fail("error result", level, n, capacity, workSize);
    for (size_t k = capacity + kMargin; k < dest.size(); ++k)
      if (dest[k] != kCanary) fail("wrote past the margin", level, n, capacity, workSize);
    if (r == n) continue;
    if (r > capacity) fail("block longer than the capacity", level, n, capacity, workSize);
    std::vector<uint8_t> block(dest.begin(), dest.begin() + r);
    const uint16_t d =
        CX_DECOMPRESS(out.data(), n, block.data(), r, reinterpret_cast<uint8_t*>(decodeWork.data()),
                      CX_DECODE_WORK_MIN);
    if (d != n) fail("decoded length differs", level, n, capacity, workSize);
    if (n && std::memcmp(out.data(), src.data(), n) != 0)
      fail("decoded bytes differ", level, n, capacity, workSize);
  }
  return 0;
}
