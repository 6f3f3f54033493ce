// CX_CRC: polynomial 0x1021, not reflected, start 0, no final XOR, each byte
// shifted into the low end of the running value. That is the plain remainder
// of the data; CRC-16/XMODEM appends 16 zero bits first, so CX_CRC of a buffer
// followed by two zero bytes equals CRC-16/XMODEM of the buffer.
#include <array>

#include "cx.h"

namespace {

constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}

constexpr std::array<uint16_t, 256> kTable = make_table();
static_assert(kTable[1] == 0x1021 && kTable[2] == 0x2042 && kTable[255] == 0x1EF0);

}  // namespace

uint16_t CX_CRC(const uint8_t* buffer, uint16_t length) {
  unsigned crc = 0;
  for (unsigned i = 0; i < length; ++i) crc = kTable[crc >> 8] ^ (((crc & 0xFFu) << 8) | buffer[i]);
  return static_cast<uint16_t>(crc);
}
