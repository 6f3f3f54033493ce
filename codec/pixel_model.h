// The models of method 3, shared by its encoder and decoder: every number
// here is part of the block format (docs/format.md, "Block method 3"), so a
// change to any of them is a new profile, never an edit.
//
// A decision (one bit of a palette index or byte, most significant first) is
// predicted by counters in hashed buckets, one bucket per model and nibble,
// whose predictions a small logistic mixer with two weight sets combines and
// an adaptive probability map refines. All of it is integer arithmetic, so
// every compiler and processor computes the same probabilities.
#ifndef BREVIA_CODEC_PIXEL_MODEL_H
#define BREVIA_CODEC_PIXEL_MODEL_H

#include <array>
#include <cstdint>
#include <cstring>

#include "cx.h"
#include "format.h"

namespace cx {

// Byte 0 of a method-3 block: the method in bits 0 to 2, the profile above.
constexpr unsigned kPixelMethod = CX_METHOD_PIXELS;
constexpr unsigned kProfileShift = 3;
constexpr unsigned kProfileStored = 31;                 // the block's bytes follow unchanged
constexpr unsigned kProfileMid = CX_PROFILE_MID;        // six tables
constexpr unsigned kProfileWide = CX_PROFILE_WIDE;      // eight: and W,WW; N,NN
constexpr unsigned kProfileRepeat = CX_PROFILE_REPEAT;  // eight, and repeats of W
// The profiles whose coded form this codec writes and reads.
constexpr bool coded_profile(unsigned profile) {
  return profile == kProfileMid || profile == kProfileWide || profile == kProfileRepeat;
}
// Header: byte 0, the block length (16 bits), its CX_CRC (16 bits), k (8
// bits), the segment count (16 bits); then per segment its length and stride
// (16 bits each) and, for rows, the width and the starting column.
constexpr unsigned kHeaderBytes = 8;
constexpr unsigned kByteSegmentBytes = 4;
constexpr unsigned kRowSegmentBytes = 8;
constexpr unsigned kMaxIndexBits = 8;

constexpr unsigned kOutside = 256;   // a neighbour beyond the segment or the image
constexpr unsigned kModels = 6;      // order 0; W; N; W,N; W,N,NE; W,N,NW,NE
constexpr unsigned kWideModels = 8;  // and W,WW; N,NN
constexpr unsigned kMaxModels = kWideModels;
constexpr unsigned kByteModels = 3;       // order 0, 1 and 2, in the first three tables
constexpr unsigned kByteContextBase = 6;  // their context numbers: 6, 7 and 8
constexpr unsigned kWideContextBase = 9;  // W,WW and N,NN: 9 and 10
constexpr unsigned kBucketBits = 14;
constexpr unsigned kBucketSlots = 16;  // a nibble's 15 nodes, slot 0 unused
constexpr unsigned kInputs = 10;       // room for the tables' stretches and the bias
constexpr int kBias = 256;
constexpr int kInitialWeight = 1 << 14;
constexpr int kWeightLimit = 1 << 24;
constexpr int kLearningRate = 16;
constexpr unsigned kCountLimit = 60;
constexpr unsigned kNodes = 256;
constexpr unsigned kPatterns = 16;
constexpr unsigned kMapPoints = 33;
constexpr unsigned kMapContexts = kNodes * 3 * 2;
constexpr unsigned kMapRate = 7;
constexpr unsigned kRunClasses = 8;  // a repeat's weight sets, by the run before W
constexpr unsigned kRepeatMapRows = kRunClasses * 2;

constexpr uint32_t kHashStep = 0x9E3779B1u;
constexpr uint32_t kGroupStep = 0x6F4F2A35u;
constexpr uint32_t kBucketStep = 0x85EBCA77u;

// squash(x) = 4096 / (1 + e^(-x/256)), interpolated between these 33 points
// at x = -2048, -1920, ..., 2048.
constexpr int kSquashPoints[kMapPoints] = {1,    2,    3,    6,    10,   16,   27,   45,   73,
                                           120,  194,  310,  488,  747,  1101, 1546, 2047, 2549,
                                           2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068,
                                           4079, 4085, 4089, 4092, 4093, 4094};

constexpr int squash(int x) {
  if (x > 2047) return 4095;
  if (x < -2047) return 0;
  const int w = x & 127;
  const int at = (x >> 7) + 16;
  return (kSquashPoints[at] * (128 - w) + kSquashPoints[at + 1] * w + 64) >> 7;
}

// squash over its whole domain, looked up: squash_of(x) for x in -2047..2047.
constexpr std::array<int16_t, 4095> make_squash() {
  std::array<int16_t, 4095> table{};
  for (int x = -2047; x <= 2047; ++x) table[x + 2047] = static_cast<int16_t>(squash(x));
  return table;
}
inline constexpr std::array<int16_t, 4095> kSquash = make_squash();
// For x in -2047..2047, where the mixer clamps its dot products.
inline int squash_of(int x) { return kSquash[x + 2047]; }

// stretch(p): the smallest x in -2047..2047 with squash(x) >= p, 2047 when none.
constexpr std::array<int16_t, 4096> make_stretch() {
  std::array<int16_t, 4096> table{};
  int next = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = squash(x);
    for (int p = next; p <= v; ++p) table[p] = static_cast<int16_t>(x);
    if (v + 1 > next) next = v + 1;
  }
  for (int p = next; p < 4096; ++p) table[p] = 2047;
  return table;
}
inline constexpr std::array<int16_t, 4096> kStretch = make_stretch();

// stretch(squash(x)) for x in -2047..2047, the mixer's clamped domain: one
// lookup where the probability map would take two in a row.
constexpr std::array<int16_t, 4095> make_stretch_of_squash() {
  std::array<int16_t, 4095> table{};
  for (int x = -2047; x <= 2047; ++x) table[x + 2047] = kStretch[kSquash[x + 2047]];
  return table;
}
inline constexpr std::array<int16_t, 4095> kStretchOfSquash = make_stretch_of_squash();
inline int stretch_of_squash(int x) { return kStretchOfSquash[x + 2047]; }

// A counter's step is 1 / (n + 1.6) of the way to the bit, n its count.
constexpr std::array<int32_t, kCountLimit + 1> make_rates() {
  std::array<int32_t, kCountLimit + 1> rates{};
  for (unsigned n = 0; n <= kCountLimit; ++n)
    rates[n] = static_cast<int32_t>(655360 / (10 * n + 16));
  return rates;
}
inline constexpr std::array<int32_t, kCountLimit + 1> kRates = make_rates();

// A counter: a 22-bit probability of a 1 bit and a count. It is stored with
// the probability's top bit flipped, so that a zeroed counter holds 1/2, count 0.
struct Counter {
  static constexpr uint32_t kFlip = 1u << 31;
  static int p12(uint32_t stored) { return static_cast<int>((stored ^ kFlip) >> 20); }
  // stretch(p12(stored)), from the stored top bits as they are.
  static int stretch(uint32_t stored);
  static uint32_t updated(uint32_t stored, int bit) {
    const uint32_t plain = stored ^ kFlip;
    const int64_t p = plain >> 10;
    const unsigned n = plain & 1023;
    const int64_t target = bit ? (1 << 22) - 1 : 0;
    const int64_t moved = p + (((target - p) * kRates[n]) >> 16);
    const unsigned counted = n < kCountLimit ? n + 1 : n;
    return (static_cast<uint32_t>(moved) << 10 | counted) ^ kFlip;
  }
};

// stretch(p12(stored)) indexed by the stored counter's top 12 bits, flip and all.
constexpr std::array<int16_t, 4096> make_stretch_of_counter() {
  std::array<int16_t, 4096> table{};
  for (unsigned top = 0; top < 4096; ++top) table[top] = kStretch[top ^ 0x800];
  return table;
}
inline constexpr std::array<int16_t, 4096> kStretchOfCounter = make_stretch_of_counter();
inline int Counter::stretch(uint32_t stored) { return kStretchOfCounter[stored >> 20]; }

constexpr uint32_t context_hash(unsigned model) { return (model + 1) * kHashStep; }
constexpr uint32_t context_hash(uint32_t h, unsigned value) { return (h + value + 1) * kHashStep; }
// The bucket of a context for a nibble: extra 0 for the first, 1 + the first
// nibble's value for the second.
constexpr uint32_t bucket_of(uint32_t h, unsigned extra) {
  return ((h + kGroupStep * extra) * kBucketStep) >> (32 - kBucketBits);
}

// The class of a run of R bytes equal to W before it: 0 to 3, then by powers of two.
constexpr unsigned run_class(unsigned run) {
  return run < 4 ? run : run < 8 ? 4 : run < 16 ? 5 : run < 32 ? 6 : 7;
}

// The work area of method 3, laid out from a 64-byte boundary.
struct PixelState {
  uint32_t counters[kMaxModels][(1u << kBucketBits) * kBucketSlots];
  uint32_t pad_counters[kNodes];
  int32_t node_weights[kNodes][kInputs];
  int32_t pattern_weights[kPatterns * kMaxIndexBits][kInputs];
  int32_t byte_weights[8][kInputs];
  uint16_t map[kMapContexts][kMapPoints];
  int32_t run_weights[kRunClasses][kInputs];
  int32_t repeat_pattern_weights[kPatterns][kInputs];
  uint16_t repeat_map[kRepeatMapRows][kMapPoints];
  // The decoder's copy of the header's segments: at most one per four bytes.
  cx_segment segments[CX_MAX_BLOCK / kByteSegmentBytes];

  // Only the tables the profile's models use are cleared.
  void reset(unsigned models) {
    std::memset(counters, 0, sizeof counters[0] * models);
    std::memset(pad_counters, 0, sizeof pad_counters);
    for (auto& set : node_weights) reset_weights(set, models);
    for (auto& set : pattern_weights) reset_weights(set, models);
    for (auto& set : byte_weights) reset_weights(set, kByteModels);
    for (auto& set : run_weights) reset_weights(set, models);
    for (auto& set : repeat_pattern_weights) reset_weights(set, models);
    uint16_t first[kMapPoints];
    for (unsigned j = 0; j < kMapPoints; ++j)
      first[j] = static_cast<uint16_t>(squash((static_cast<int>(j) - 16) * 128) * 16);
    for (auto& points : map) std::memcpy(points, first, sizeof first);
    for (auto& points : repeat_map) std::memcpy(points, first, sizeof first);
  }

 private:
  static void reset_weights(int32_t* set, unsigned models) {
    for (unsigned i = 0; i < kInputs; ++i) set[i] = i < models ? kInitialWeight : 0;
  }
};

}  // namespace cx

#endif
