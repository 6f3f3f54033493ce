/*
 * Turns the GIF corpus into a table of packed sizes. MeasureSizes converts each GIF to its BMP
 * payload, sorts the payloads into sets by file name, and has PackedStreamBytes pack each one with
 * every encoder row. Only lengths are kept: the packed bytes are overwritten block by block.
 * FormatSizes then turns the entries into text.
 */
#include "size_table.h"

#include <algorithm>
#include <vector>

#include "tests/support/bmp.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kBlock = 63000;  // plica's block and capacity

// The corpus's sets, by the start of a file's name; a file no set names is
// in the last.
struct CorpusSet {
  const char* name;
  std::vector<std::string> prefixes;
};

// The set without prefixes must stay last, since set_of falls back to the last index.
const CorpusSet kCorpusSets[] = {
    {"photos", {"classic-"}},
    {"art", {"cg-", "screenshot-"}},
    {"small", {}},
};

size_t set_of(const std::string& file) {
  for (size_t s = 0; s < std::size(kCorpusSets); ++s)
    for (const std::string& prefix : kCorpusSets[s].prefixes)
      if (file.compare(0, prefix.size(), prefix) == 0) return s;
  return std::size(kCorpusSets) - 1;
}

}  // namespace

// Blocks are packed independently: 126001 bytes make blocks of 63000, 63000 and 1. Empty data
// gives 0.
uint64_t PackedStreamBytes(const CxEncoder& row, const std::string& data) {
  // Whole 64-bit words, rounded up, keep the work area 8-byte aligned.
  std::vector<uint64_t> work((row.work_size + 7) / 8);
  // The encoder can write past the capacity it is given, hence the extra 300 bytes.
  std::vector<uint8_t> dest(kBlock + 300);
  uint64_t total = 0;
  for (size_t at = 0; at < data.size(); at += kBlock) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(kBlock, data.size() - at));
    const uint16_t r =
        cx_encode(row, dest.data(), kBlock, reinterpret_cast<const uint8_t*>(data.data()) + at, n,
                  reinterpret_cast<uint8_t*>(work.data()), row.work_size);
    const bool compressed = !cx_is_error(r) && r > 0 && r < n;
    // A stored 63000-byte block counts 2 + 63000 + 1 = 63003.
    total += 2u + (compressed ? r : n + 1u);
  }
  return total;
}

std::vector<SizeEntry> MeasureSizes(const fs::path& corpus) {
  std::vector<std::string> payloads[std::size(kCorpusSets)];
  std::vector<fs::path> gifs;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".gif") gifs.push_back(entry.path());
  std::sort(gifs.begin(), gifs.end());
  bool any = false;
  for (const fs::path& gif : gifs) {
    std::string bmp = BmpFromGif(gif.string());
    if (bmp.empty()) continue;
    payloads[set_of(gif.filename().string())].push_back(std::move(bmp));
    any = true;
  }
  std::vector<SizeEntry> entries;
  if (!any) return entries;
  std::vector<uint64_t> all(CX_ENCODERS, 0);
  // A set with no payloads still gets its rows, with 0 bytes.
  for (size_t s = 0; s < std::size(kCorpusSets); ++s) {
    for (size_t e = 0; e < CX_ENCODERS; ++e) {
      uint64_t bytes = 0;
      for (const std::string& payload : payloads[s])
        bytes += PackedStreamBytes(kCxEncoders[e], payload);
      entries.push_back({kCorpusSets[s].name, kCxEncoders[e].name, bytes});
      all[e] += bytes;
    }
  }
  for (size_t e = 0; e < CX_ENCODERS; ++e)
    entries.push_back({"corpus", kCxEncoders[e].name, all[e]});
  return entries;
}

// The guard compares this text with sizes.csv as a whole, so header wording counts too.
std::string FormatSizes(const std::vector<SizeEntry>& entries) {
  std::string text =
      "# What each row of codec/encoders.h packs each set of the GIF corpus to:\n"
      "# plica's packed streams of the GIFs' BMP payloads, in bytes. Written by\n"
      "#   ./build/tests/codec/size_table > tests/codec/sizes.csv\n"
      "# and checked by tests/codec/size_guard_test.cpp.\n"
      "set,encoder,bytes\n";
  for (const SizeEntry& entry : entries)
    text += entry.set + "," + entry.encoder + "," + std::to_string(entry.bytes) + "\n";
  return text;
}
