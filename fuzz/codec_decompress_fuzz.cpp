// CX_DECOMPRESS on arbitrary blocks. Input: capacity (2 bytes, little-endian),
// then the block. The block is decoded as given and with its method bits set
// to each of 4 to 7, from an exact-size source (so reading past sourceLength
// is caught) and again from a longer buffer whose extra bytes must not change
// anything; dest holds exactly capacity bytes (up to 65000) so that writing
// past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cx.h"
#include "codec/format.h"

namespace {

constexpr uint16_t kWork = CX_DECODE_WORK_MIN;

void check(bool ok) {
  if (!ok) std::abort();
}

void decodeBoth(const uint8_t* block, size_t length, uint16_t capacity) {
  const unsigned room = capacity > CX_MAX_BLOCK ? unsigned{CX_MAX_BLOCK} : capacity;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[length ? length : 1]);
  std::memcpy(exact.get(), block, length);
  std::unique_ptr<uint8_t[]> longer(new uint8_t[length + 64]);
  std::memcpy(longer.get(), block, length);
  std::memset(longer.get() + length, 0xFF, 64);
  std::unique_ptr<uint8_t[]> work(new uint8_t[kWork]);
  std::unique_ptr<uint8_t[]> out1(new uint8_t[room ? room : 1]);
  std::unique_ptr<uint8_t[]> out2(new uint8_t[room ? room : 1]);

  const uint16_t n = static_cast<uint16_t>(length);
  const uint16_t r1 = CX_DECOMPRESS(out1.get(), capacity, exact.get(), n, work.get(), kWork);
  const uint16_t r2 = CX_DECOMPRESS(out2.get(), capacity, longer.get(), n, work.get(), kWork);
  check(r1 == r2);
  check(r1 <= room || r1 == CX_MALFORMED || r1 == CX_UNSUPPORTED);
  if (!cx_is_error(r1)) check(std::memcmp(out1.get(), out2.get(), r1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t capacity = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint8_t* block = data + 2;
  const size_t length = size - 2 > CX_MAX_BLOCK ? size_t{CX_MAX_BLOCK} : size - 2;
  decodeBoth(block, length, capacity);
  if (length == 0) return 0;
  std::vector<uint8_t> copy(block, block + length);
  for (uint8_t method = CX_METHOD_PLAIN; method <= CX_METHOD_THREE_MODELS; ++method) {
    if ((block[0] & CX_METHOD_MASK) == method) continue;
    copy[0] = static_cast<uint8_t>((block[0] & ~unsigned{CX_METHOD_MASK}) | method);
    decodeBoth(copy.data(), length, capacity);
  }
  return 0;
}
