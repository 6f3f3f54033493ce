// CX_CRC: the check values, the empty buffer, and the relation to
// CRC-16/XMODEM (computed here bit by bit from the polynomial): CX_CRC of a
// buffer followed by two zero bytes is the XMODEM CRC of the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/cx.h"

namespace {

// CRC-16/XMODEM: polynomial 0x1021, start 0, MSB first, no final XOR.
uint16_t xmodem(const std::vector<uint8_t>& data) {
  unsigned crc = 0;
  for (uint8_t byte : data) {
    crc ^= unsigned(byte) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return uint16_t(crc);
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Crc, CheckValues) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    uint16_t expect;
  } cases[] = {
      {"nine digits", bytes("123456789"), 0xBEEF},
      {"nine digits and two zero bytes",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0},
       0x31C3},
      {"one byte 01", {0x01}, 0x0001},
      {"two bytes 01 00", {0x01, 0x00}, 0x0100},
      {"three bytes 01 00 00", {0x01, 0x00, 0x00}, 0x1021},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CX_CRC(c.data.data(), uint16_t(c.data.size())), c.expect) << c.name;
  EXPECT_EQ(CX_CRC(nullptr, 0), 0);
  EXPECT_EQ(xmodem(bytes("123456789")), 0x31C3);
}

TEST(Crc, WithTwoZeroBytesEqualsXmodemOfTheBuffer) {
  std::vector<uint8_t> data;
  uint32_t x = 12345;
  for (int n = 0; n < 3000; ++n) {
    const auto padded = [&] {
      auto p = data;
      p.push_back(0), p.push_back(0);
      return p;
    }();
    ASSERT_EQ(CX_CRC(padded.data(), uint16_t(padded.size())), xmodem(data)) << "length " << n;
    x = x * 1103515245u + 12345u;
    data.push_back(uint8_t(x >> 16));
  }
}

}  // namespace
