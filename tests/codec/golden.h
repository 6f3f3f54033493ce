// The pinned blocks of tests/codec/golden/ (README.md there says where each
// file comes from). The decoder tests decode every block, the encoder tests
// write every block again at the levels named here, and the decoder's fuzz
// target starts from the same folder.
//
// A file in blocks/ is a 2-byte little-endian capacity, then one compressed
// block: the input form of the decoder's fuzz target. A file in sources/ is
// what blocks decode to; decoded at the file's capacity, a block gives the
// first `capacity` bytes of its source.
#ifndef BREVIA_TESTS_CODEC_GOLDEN_H
#define BREVIA_TESTS_CODEC_GOLDEN_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace golden {

using Bytes = std::vector<uint8_t>;

struct Entry {
  const char* block;   // file in blocks/
  const char* source;  // file in sources/
  const char* levels;  // the levels whose CX_COMPRESS (capacity 65000) writes
                       // exactly this block; "" when no level does, or when
                       // another entry pins the same block
};

inline constexpr Entry kEntries[] = {
    // Method 4: the end code alone, made by hand.
    {"empty_end_code", "empty", ""},
    // Two literals and the end code. Longer than the source, so CX_COMPRESS
    // returns 2, but the finished block is still in the destination.
    {"xy_level4", "xy", "45"},
    // Literals h e l l o space, 6@6, 4@6, literals o !, end.
    {"hello_level4", "hello", "45"},
    {"hello_level4_cap10", "hello", ""},
    // Literals a b c, 3@3, 6@6, 10@12 (kept out of the last two bytes), b c, end.
    {"abc8_level4", "abc8", "45"},
    // Literals a b, 2@2, 4@4, 8@8, then 6@8 at level 4 (positions inside
    // matches are not inserted) but 6@6 at level 5; literals a b, end.
    {"ab12_level4", "ab12", "4"},
    {"ab12_level5", "ab12", "5"},
    // Method 7: a b c, 3@3, 6@6, 12@12, 24@24, 10@12, b c, end. The first
    // byte is all ones: method 7, then the start of model 1's code for the
    // literal symbol.
    {"abc20_level3", "abc20", "3"},
    {"abc20_level3_cap30", "abc20", ""},
    // A word salad at every level, and at the three model levels a longer one
    // in which the models adapt for thousands of symbols.
    {"text400_level1", "text400", "1"},
    {"text400_level2", "text400", "2"},
    {"text400_level3", "text400", "3"},
    {"text400_level4", "text400", "4"},
    {"text400_level5", "text400", "5"},
    {"text14000_level1_cap5000", "text14000", "1"},
    {"text14000_level2", "text14000", "2"},
    {"text14000_level3", "text14000", "3"},
    // Made by hand: d letters a, b, ..., one match longer than its distance
    // d, the literal z, the end code. The copy runs byte by byte in
    // increasing order, so the first d bytes repeat; no level writes such a
    // match, CX_COMPRESS_BEST does. Distances 7, 8 and 9 sit around the
    // decoder's 8-byte copy; the cut ones stop inside the match.
    {"overlap_d2_len11_method4", "overlap_d2_len11", ""},
    {"overlap_d2_len256_method4", "overlap_d2_len256", ""},
    {"overlap_d3_len10_method4", "overlap_d3_len10", ""},
    {"overlap_d3_len10_method4_cap8", "overlap_d3_len10", ""},
    {"overlap_d7_len23_method4", "overlap_d7_len23", ""},
    {"overlap_d8_len26_method4", "overlap_d8_len26", ""},
    {"overlap_d8_len26_method7", "overlap_d8_len26", ""},
    {"overlap_d8_len26_method7_cap21", "overlap_d8_len26", ""},
    {"overlap_d9_len29_method4", "overlap_d9_len29", ""},
    {"overlap_d9_len29_method4_cap23", "overlap_d9_len29", ""},
};

inline Bytes readFile(const std::string& relative) {
  const std::string path = std::string(BREVIA_CODEC_GOLDEN) + "/" + relative;
  if (!FileExists(path)) ADD_FAILURE() << "no file " << path;
  return ReadBytes(path);
}

struct Block {
  uint16_t capacity;
  Bytes bytes;
};

inline Block block(const char* name) {
  const Bytes file = readFile(std::string("blocks/") + name);
  if (file.size() < 2) {
    ADD_FAILURE() << "block file " << name << " has no capacity";
    return {0, {}};
  }
  return {static_cast<uint16_t>(file[0] | file[1] << 8), Bytes(file.begin() + 2, file.end())};
}

inline Bytes source(const char* name) { return readFile(std::string("sources/") + name); }

}  // namespace golden

#endif
