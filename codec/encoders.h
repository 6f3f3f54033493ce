// The ways the codec makes a block, one row each, as a table: the five levels
// of CX_COMPRESS and the efforts of CX_COMPRESS_BEST. CX_COMPRESS and
// CX_COMPRESS_BEST read their rows; plica's packing modes, the round-trip
// tests, a fuzzer, the size guard and the benchmark loop over them, so a new
// way of making a block is one row here (and its expectations in the size
// guard's table).
//
// Every row is run the same way, by cx_encode, and makes blocks that
// CX_DECOMPRESS restores exactly. A level's bytes are fixed by the format
// (pinned: the golden blocks hold them, and a change to them is a change of
// the format); an effort's are only promised to round-trip and may change
// from one version to the next (see cx.h).
#ifndef BREVIA_CODEC_ENCODERS_H
#define BREVIA_CODEC_ENCODERS_H

#include <cstdint>

#include "cx.h"
#include "format.h"

enum class CxEntry : uint8_t {
  compress,       // CX_COMPRESS(argument, ...)
  compress_best,  // CX_COMPRESS_BEST(argument, ...)
};

// The search of a CX_COMPRESS_BEST effort.
struct CxSearch {
  uint16_t depth;     // tree nodes per position
  uint16_t nice;      // length that ends a tree walk
  uint16_t repeats;   // frequent distances tried directly, besides distance 2
  bool level3_costs;  // first costs from level 3's block, else estimated from a greedy parse
  bool method6;       // weigh method 6 where literals are dear
};

struct CxEncoder {
  const char* name;    // for tests and benchmarks: "level3", "best_strong"
  CxEntry entry;       // the entry point that runs it
  uint16_t argument;   // its level or effort
  uint8_t methods;     // the methods it may write: bit m for method m
  uint16_t K;          // levels: the match finder's hash selector
  CxSearch search;     // efforts: the search
  uint32_t work_size;  // the work area it runs with (a level's pinned bytes assume this size)
  uint32_t work_align;
  bool pinned;  // its bytes are fixed by the format, not only promised to round-trip
};

constexpr uint8_t cx_method_bit(unsigned method) { return static_cast<uint8_t>(1u << method); }

// The work area a level is run with: what plica lends, and what its pinned
// bytes were made with (the ring depth follows from the size).
constexpr uint32_t CX_LEVEL_WORK_SIZE = 63000;

// Rows by name, in table order.
enum CxEncoderId : uint8_t {
  CX_ENCODER_LEVEL1,
  CX_ENCODER_LEVEL2,
  CX_ENCODER_LEVEL3,
  CX_ENCODER_LEVEL4,
  CX_ENCODER_LEVEL5,
  CX_ENCODER_BEST_FAST,
  CX_ENCODER_BEST_STRONG,
  CX_ENCODERS,  // the number of rows
};

// One line a row, as the columns of CxEncoder run.
// clang-format off
inline constexpr CxEncoder kCxEncoders[CX_ENCODERS] = {
//   name           entry                   arg               methods                                                                      K  search                    work size           align pinned
    {"level1",      CxEntry::compress,      1,                cx_method_bit(CX_METHOD_RANK_LIST),                                          1, {},                       CX_LEVEL_WORK_SIZE, 2,    true},
    {"level2",      CxEntry::compress,      2,                cx_method_bit(CX_METHOD_TWO_MODELS),                                         2, {},                       CX_LEVEL_WORK_SIZE, 2,    true},
    {"level3",      CxEntry::compress,      3,                cx_method_bit(CX_METHOD_THREE_MODELS),                                       3, {},                       CX_LEVEL_WORK_SIZE, 2,    true},
    {"level4",      CxEntry::compress,      4,                cx_method_bit(CX_METHOD_PLAIN),                                              0, {},                       CX_LEVEL_WORK_SIZE, 2,    true},
    {"level5",      CxEntry::compress,      5,                cx_method_bit(CX_METHOD_PLAIN),                                              3, {},                       CX_LEVEL_WORK_SIZE, 2,    true},
    {"best_fast",   CxEntry::compress_best, CX_EFFORT_FAST,   cx_method_bit(CX_METHOD_THREE_MODELS),                                       0, {5, 32, 1, false, false}, CX_BEST_WORK_SIZE,  8,    false},
    {"best_strong", CxEntry::compress_best, CX_EFFORT_STRONG, cx_method_bit(CX_METHOD_TWO_MODELS) | cx_method_bit(CX_METHOD_THREE_MODELS), 0, {48, 192, 4, true, true}, CX_BEST_WORK_SIZE,  8,    false},
};
// clang-format on

// The one method a level writes.
constexpr unsigned cx_level_method(const CxEncoder& row) {
  unsigned method = 0;
  while (!(row.methods & cx_method_bit(method))) ++method;
  return method;
}

// Runs a row: CX_COMPRESS's contract for a level (dest needs room beyond
// capacity), CX_COMPRESS_BEST's for an effort. work is row.work_size bytes
// aligned to row.work_align, or the size the entry point is given.
inline uint16_t cx_encode(const CxEncoder& row, uint8_t* dest, uint16_t capacity,
                          const uint8_t* source, uint16_t length, uint8_t* work,
                          uint32_t workSize) {
  if (row.entry == CxEntry::compress_best)
    return CX_COMPRESS_BEST(row.argument, dest, capacity, source, length, work, workSize);
  return CX_COMPRESS(row.argument, dest, capacity, source, length, work,
                     static_cast<uint16_t>(workSize > CX_ENCODE_WORK_MAX ? 0 : workSize));
}

static_assert(CX_LEVEL_WORK_SIZE >= CX_ENCODE_WORK_MIN && CX_LEVEL_WORK_SIZE <= CX_ENCODE_WORK_MAX);

#endif
