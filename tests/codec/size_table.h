// The size guard's table: what every row of the encoder table packs each set
// of the GIF corpus to, as plica's packed streams of the GIFs' BMP payloads
// (63000-byte blocks, each frame its 2 length bytes and its compressed block,
// or the block stored behind its marker). sizes.csv in this folder holds the
// table as committed; size_guard_test.cpp checks it, and
//
//   ./build/tests/codec/size_table > tests/codec/sizes.csv
//
// writes it anew when a change to an encoder's sizes is meant.
#ifndef BREVIA_TESTS_CODEC_SIZE_TABLE_H
#define BREVIA_TESTS_CODEC_SIZE_TABLE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/encoders.h"

struct SizeEntry {
  std::string set;      // a corpus set, or "corpus" for all of them
  std::string encoder;  // the row's name
  uint64_t bytes;       // packed-stream bytes
};

// Every set and row, sets in the order of kCorpusSets with "corpus" last,
// rows in table order; empty when the corpus holds no readable GIF.
std::vector<SizeEntry> MeasureSizes(const std::filesystem::path& corpus);

// The table as sizes.csv holds it.
std::string FormatSizes(const std::vector<SizeEntry>& entries);

// The packed-stream bytes of data under one row.
uint64_t PackedStreamBytes(const CxEncoder& row, const std::string& data);

#endif
