// A plain decoder of method 3, written from docs/format.md ("Block method 3")
// alone and as slowly as it likes: counters as pairs, tables as vectors, each
// formula as the document writes it. The tests hold the codec to it.
#include "pixel_reference.h"

#include <algorithm>
#include <array>

namespace {

// Points of a rising curve, 128 apart in x: entry i belongs to x = (i - 16) * 128, so kQ[16] is
// the value at 0. The search for the inverse relies on the entries rising.
constexpr int kQ[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                        310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                        3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// Interpolates between two entries of kQ, rounding to nearest. For x = 64, i is 16 and w is 64, so
// (2047 * 64 + 2549 * 64 + 64) >> 7 = 2298. The two early returns keep i + 1 within the table.
int squash(int x) {
  if (x > 2047) return 4095;
  if (x < -2047) return 0;
  const int i = (x >> 7) + 16, w = x & 127;
  return (kQ[i] * (128 - w) + kQ[i + 1] * w + 64) >> 7;
}

// The smallest x whose squash reaches p. squash(2047) is 4094, so p = 4095 is not reached and
// takes the final return.
int stretch_by_search(int p) {
  for (int x = -2047; x <= 2047; ++x)
    if (squash(x) >= p) return x;
  return 2047;
}

// The search above, once for every p.
int stretch(int p) {
  static const std::vector<int> table = [] {
    std::vector<int> t(4096);
    for (int q = 0; q < 4096; ++q) t[q] = stretch_by_search(q);
    return t;
  }();
  return table[p];
}

// An adaptive 22-bit probability that the bit is 1, starting at one half. c sets the step: the
// first update moves 40960/65536 of the way, so a 1 takes the prediction from 2048 to 3327. From c
// = 60 the step stays at 1063/65536.
struct Counter {
  int64_t P = 1 << 21;
  int c = 0;
  int prediction() const { return static_cast<int>(P >> 10); }
  void update(int bit) {
    const int64_t R = 655360 / (10 * c + 16);
    P = P + (((bit ? (1 << 22) - 1 : 0) - P) * R >> 16);
    if (c < 60) ++c;
  }
};

// One weight for each table's input, then one for the bias input 256.
using Inputs = std::vector<int>;

struct WeightSet {
  std::vector<int64_t> w;
  // Weights are in units of 1/65536, so the tables' inputs start at a quarter each and the bias at
  // nothing.
  explicit WeightSet(int tables = 6) : w(tables + 1, 16384) { w[tables] = 0; }
  int dot(const Inputs& x) const {
    int64_t sum = 0;
    for (size_t i = 0; i < w.size(); ++i) sum += w[i] * x[i];
    return static_cast<int>(std::clamp<int64_t>(sum >> 16, -2047, 2047));
  }
  // Moves each weight by its input times the error. p_set must be the prediction made from this
  // same x before training. With bit 1, p_set 2047 and the bias input 256, the error is 32784 and
  // the bias weight gains 512.
  void train(const Inputs& x, int bit, int p_set) {
    const int64_t err = (bit * 4096 - p_set) * 16;
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = std::clamp<int64_t>(w[i] + ((x[i] * err) >> 14), -(1 << 24), (1 << 24) - 1);
  }
};

uint32_t hash(uint32_t m) { return (m + 1) * 0x9E3779B1u; }
uint32_t hash(uint32_t h, uint32_t v) { return (h + v + 1) * 0x9E3779B1u; }
// Keeps the top 14 bits, a bucket number below 16384. Nothing checks which context owns a bucket,
// so colliding contexts share counters.
uint32_t bucket(uint32_t h, uint32_t e) { return ((h + e * 0x6F4F2A35u) * 0x85EBCA77u) >> 18; }

// Binary arithmetic decoder. value_ stays within low_..high_, and the leading bytes that the two
// bounds share are shifted out. Reading past the end supplies zeros instead of failing, so the
// caller has to compare steps() with the length.
class Arithmetic {
 public:
  Arithmetic(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {
    for (int i = 0; i < 4; ++i) value_ = value_ << 8 | next();
  }
  int bit(int p) {
    const uint32_t range = high_ - low_;
    // Equals low_ + range * p / 4096 but fits in 32 bits. With p from 1 to 4095 the split stays
    // below high_, so both outcomes keep a nonempty range.
    const uint32_t split = low_ + range / 4096 * p + (range % 4096) * p / 4096;
    const int bit = value_ <= split;
    if (bit)
      high_ = split;
    else
      low_ = split + 1;
    while ((low_ >> 24) == (high_ >> 24)) {
      low_ <<= 8;
      high_ = high_ << 8 | 255;
      value_ = value_ << 8 | next();
      ++steps_;
    }
    return bit;
  }
  uint32_t steps() const { return steps_; }

 private:
  uint32_t next() { return at_ < length_ ? bytes_[at_++] : 0; }
  const uint8_t* bytes_;
  size_t length_, at_ = 0;
  uint32_t low_ = 0, high_ = 0xFFFFFFFFu, value_ = 0, steps_ = 0;
};

unsigned le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// Shifts message bits in at the low end from a zero start and appends no 16 zero bits, so the
// bytes 0x12 0x34 give 0x1234. A CRC-16 routine that does append them gives other values.
uint16_t crc(const std::vector<uint8_t>& bytes) {
  unsigned value = 0;
  for (uint8_t byte : bytes) {
    for (int i = 7; i >= 0; --i) {
      const bool top = value & 0x8000;
      value = ((value << 1) | ((byte >> i) & 1)) & 0xFFFF;
      if (top) value ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(value);
}

// A row of a probability map: what it makes of p_mix, and the point the bit
// then moves.
struct Refined {
  int p;
  int* point;
};

// Interpolates in a row of 16-bit values at the stretched p_mix; the shift by 11 divides by 128
// and scales down to 12 bits. The result weighs the map three to one over p_mix. For p_mix 2298, s
// is 2112, j is 16 and u is 64, so the point to move is M[17], the upper neighbour from u = 64 on.
Refined refine(std::array<int, 33>& M, int p_mix) {
  const int s = stretch(p_mix) + 2048, j = s >> 7, u = s & 127;
  const int p_map = (M[j] * (128 - u) + M[j + 1] * u) >> 11;
  return {std::clamp((p_mix + 3 * p_map) >> 2, 1, 4095), &M[j + (u >> 6)]};
}

// Goes 1/128 of the way to the target. The shift rounds down, so a rise stalls 127 short of 65535
// while a fall reaches 0.
void move(int* point, int bit) { *point += ((bit ? 65535 : 0) - *point) >> 7; }

// A decision of a pixel: one counter of each table, mixed by two weight sets.
struct Mixed {
  std::vector<Counter*> counters;
  Inputs x;
  WeightSet *a, *b;
  int dot_a, dot_b;
  int p_mix() const { return squash((dot_a + dot_b) >> 1); }
  // Call once the bit is decoded. Each weight set learns from the error of its own prediction, not
  // of the mix, using the dots and inputs saved beforehand.
  void learn(int bit) {
    for (Counter* counter : counters) counter->update(bit);
    a->train(x, bit, squash(dot_a));
    b->train(x, bit, squash(dot_b));
  }
};

struct Segment {
  unsigned length, stride, width, column;
};

}  // namespace

// Checks the header and segment list before decoding, then runs one coder and one set of adaptive
// tables through the segments in order. Every decoded bit must update its model before the next
// prediction, or the rest of the block decodes differently.
std::optional<std::vector<uint8_t>> reference_decode(const uint8_t* block, size_t L,
                                                     size_t capacity) {
  if (L < 1 || (block[0] & 7) != 3) return std::nullopt;
  const unsigned profile = block[0] >> 3;
  if (profile == 31) {
    // Profile 31 holds plain bytes after the first one; an empty one is refused.
    if (L < 2 || L - 1 > capacity) return std::nullopt;
    return std::vector<uint8_t>(block + 1, block + L);
  }
  if (profile > 2 || L < 8) return std::nullopt;
  const int T = profile == 0 ? 6 : 8;  // the tables a pixel uses
  const bool repeats = profile == 2;
  const unsigned n = le16(block + 1), check = le16(block + 3), k = block[5], S = le16(block + 6);
  if (n == 0 || n > capacity || k == 0 || k > 8 || S == 0) return std::nullopt;
  std::vector<Segment> segments;
  size_t at = 8;
  unsigned total = 0;
  for (unsigned i = 0; i < S; ++i) {
    if (at + 4 > L) return std::nullopt;
    Segment s{le16(block + at), le16(block + at + 2), 0, 0};
    at += 4;
    if (s.stride != 0) {
      if (at + 4 > L) return std::nullopt;
      s.width = le16(block + at);
      s.column = le16(block + at + 2);
      at += 4;
      if (s.width == 0 || s.width > s.stride || s.column >= s.stride) return std::nullopt;
    }
    if (s.length == 0) return std::nullopt;
    // Cannot wrap: 65535 segments of 65535 bytes still fit in 32 bits.
    total += s.length;
    segments.push_back(s);
  }
  if (total != n) return std::nullopt;

  // 16384 buckets of 16 counters for each table.
  std::vector<std::vector<Counter>> tables(T, std::vector<Counter>(16 << 14));
  std::vector<Counter> padding(256);
  std::vector<WeightSet> by_node(256, WeightSet(T)), by_pattern(128, WeightSet(T));
  std::vector<WeightSet> by_place(8, WeightSet(3));
  std::vector<std::array<int, 33>> map(1536);
  // The repeat's own weight sets and map.
  std::vector<WeightSet> by_run(8, WeightSet(T)), by_repeat_pattern(16, WeightSet(T));
  std::vector<std::array<int, 33>> repeat_map(16);
  // Rows start as the identity in 16-bit scale, so a fresh map hardly changes p_mix.
  for (auto* rows : {&map, &repeat_map})
    for (auto& row : *rows)
      for (int j = 0; j < 33; ++j) row[j] = squash((j - 16) * 128) * 16;
  Arithmetic coder(block + at, L - at);
  std::vector<uint8_t> out;

  for (const Segment& s : segments) {
    // Neighbours are looked up from here, so a segment does not see the bytes of earlier ones,
    // though it inherits what the models learned.
    const size_t first = out.size();
    auto byte_at = [&](long t) -> unsigned { return out[first + t]; };
    for (long t = 0; t < static_cast<long>(s.length); ++t) {
      unsigned node = 1;
      if (s.stride == 0) {
        const unsigned a = t >= 1 ? byte_at(t - 1) : 256, b = t >= 2 ? byte_at(t - 2) : 256;
        const uint32_t h[3] = {hash(6), hash(hash(7), a), hash(hash(hash(8), a), b)};
        for (int i = 0; i < 8; ++i) {
          // The first four bits share one bucket; the last four use another chosen by the first
          // nibble. After 1010, node is 26, so e is 11 and slot restarts at 1. Slots run from 1 to
          // 15.
          const unsigned e = i < 4 ? 0 : 1 + ((node >> (i - 4)) & 15);
          const unsigned slot = i < 4 ? node : (node & ((1u << (i - 4)) - 1)) | 1u << (i - 4);
          Counter* counters[3];
          Inputs x(4);
          for (int m = 0; m < 3; ++m) {
            counters[m] = &tables[m][bucket(h[m], e) * 16 + slot];
            x[m] = stretch(counters[m]->prediction());
          }
          x[3] = 256;
          const int p_set = squash(by_place[i].dot(x));
          // The coder needs the clamp, but training below takes the unclamped p_set.
          const int bit = coder.bit(std::clamp(p_set, 1, 4095));
          for (Counter* counter : counters) counter->update(bit);
          by_place[i].train(x, bit, p_set);
          node = 2 * node + bit;
        }
        out.push_back(static_cast<uint8_t>(node - 256));
        continue;
      }
      const unsigned c = (s.column + t) % s.stride;
      // Padding columns carry k bits predicted from the node alone, without neighbours or mixing.
      if (c >= s.width) {
        for (unsigned i = 0; i < k; ++i) {
          const int bit = coder.bit(std::clamp(padding[node].prediction(), 1, 4095));
          padding[node].update(bit);
          node = 2 * node + bit;
        }
        out.push_back(static_cast<uint8_t>(node - (1u << k)));
        continue;
      }
      const long st = s.stride;
      // 256 marks a neighbour outside the row or segment, a value no byte can have.
      const unsigned W = c >= 1 && t >= 1 ? byte_at(t - 1) : 256;
      const unsigned N = t >= st ? byte_at(t - st) : 256;
      const unsigned NW = c >= 1 && t >= st + 1 ? byte_at(t - st - 1) : 256;
      // Available one byte before a full stride has passed: with stride 10 and column 3, t = 9 is
      // in column 2 and byte 0 lies above it to the right.
      const unsigned NE = c + 1 < s.width && t + 1 >= st ? byte_at(t - st + 1) : 256;
      const unsigned WW = c >= 2 && t >= 2 ? byte_at(t - 2) : 256;
      const unsigned NN = t >= 2 * st ? byte_at(t - 2 * st) : 256;
      // The first number tells the contexts apart. The last two entries are used when T is 8.
      const uint32_t h[8] = {hash(0),
                             hash(hash(1), W),
                             hash(hash(2), N),
                             hash(hash(hash(3), W), N),
                             hash(hash(hash(hash(4), W), N), NE),
                             hash(hash(hash(hash(hash(5), W), N), NW), NE),
                             hash(hash(hash(9), W), WW),
                             hash(hash(hash(10), N), NN)};
      // Missing neighbours compare equal too, so a segment's first pixel at column 0 gets pattern
      // 15.
      const unsigned pattern = (W == N) + 2 * (W == NW) + 4 * (N == NE) + 8 * (N == NW);
      auto mix = [&](unsigned e, unsigned slot, WeightSet& a, WeightSet& b) {
        Mixed d{std::vector<Counter*>(T), Inputs(T + 1), &a, &b, 0, 0};
        for (int m = 0; m < T; ++m) {
          d.counters[m] = &tables[m][bucket(h[m], e) * 16 + slot];
          d.x[m] = stretch(d.counters[m]->prediction());
        }
        d.x[T] = 256;
        d.dot_a = a.dot(d.x);
        d.dot_b = b.dot(d.x);
        return d;
      };
      if (repeats && W != 256 && k >= 2) {
        // The run: the largest R with, for every i from 1 to R, t - 1 - i >= 0,
        // c - 1 - i >= 0 and the byte at t - 1 - i equal to W.
        long R = 0;
        for (long i = 1;
             t - 1 - i >= 0 && static_cast<long>(c) - 1 - i >= 0 && byte_at(t - 1 - i) == W; ++i)
          R = i;
        // R leaves out W itself: four equal bytes to the left give R = 3. Longer runs are grouped
        // as 4-7, 8-15, 16-31 and 32 up.
        const unsigned r = R < 4 ? R : R < 8 ? 4 : R < 16 ? 5 : R < 32 ? 6 : 7;
        // Slot 0 is free for the repeat flag because the bits of a pixel use slots from 1.
        Mixed d = mix(0, 0, by_run[r], by_repeat_pattern[pattern]);
        const Refined refined = refine(repeat_map[r * 2 + (W == N)], d.p_mix());
        const int repeat = coder.bit(refined.p);
        d.learn(repeat);
        move(refined.point, repeat);
        // On a repeat the pixel's bit models learn nothing; otherwise its k bits follow in full.
        if (repeat) {
          out.push_back(static_cast<uint8_t>(W));
          continue;
        }
      }
      for (unsigned i = 0; i < k; ++i) {
        // The first nibble's four bits follow the node's leading 1.
        const unsigned e = i < 4 ? 0 : 1 + ((node >> (i - 4)) & 15);
        const unsigned slot = i < 4 ? node : (node & ((1u << (i - 4)) - 1)) | 1u << (i - 4);
        Mixed d = mix(e, slot, by_node[node], by_pattern[pattern * 8 + i]);
        int bit;
        if (repeats) {
          bit = coder.bit(std::clamp(d.p_mix(), 1, 4095));
        } else {
          // The bit W has at this position, or 2 without W; with node below 256 the row index
          // stays below 1536.
          const unsigned v = W == 256 ? 2 : (W >> (k - 1 - i)) & 1;
          const Refined refined = refine(map[(node * 3 + v) * 2 + (W == N)], d.p_mix());
          bit = coder.bit(refined.p);
          move(refined.point, bit);
        }
        d.learn(bit);
        node = 2 * node + bit;
      }
      out.push_back(static_cast<uint8_t>(node - (1u << k)));
    }
  }
  // The payload must be one byte longer than the number of shifts. The coder holds four bytes, so
  // at a proper end the last three it took in are zeros from past the end.
  if (coder.steps() + 1 != L - at || crc(out) != check) return std::nullopt;
  return out;
}
