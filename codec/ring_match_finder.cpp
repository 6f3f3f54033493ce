#include "ring_match_finder.h"

#include <bit>
#include <cstring>

#include "format.h"

namespace cx {

namespace {

constexpr uint16_t kPairTableBytes = 2 * kPairEntries;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The three bytes at p, read without touching p[3].
inline uint32_t load24(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// Number of equal leading bytes of a and b, at most limit. Word compares stop
// 8 bytes short of limit so that nothing past a[limit - 1] or b[limit - 1] is read.
inline unsigned common_prefix(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned len = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      uint64_t diff = load64(a + len) ^ load64(b + len);
      if (diff) return len + (std::countr_zero(diff) >> 3);
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace

uint16_t mf_buckets(uint16_t K) {
  switch (K) {
    case 0:
      return 4013;
    case 1:
      return 1487;
    case 2:
      return 911;
    default:
      return 711;
  }
}

uint16_t mf_ring_depth(uint16_t workSize, uint16_t models, uint16_t buckets) {
  int32_t room = int32_t{workSize} - int32_t{CX_MODEL_BYTES} * models - kPairTableBytes;
  if (room < 0 || buckets == 0) return 0;
  int32_t rows = room / (2 * int32_t{buckets});
  return rows >= 1 ? static_cast<uint16_t>(rows - 1) : 0;
}

uint32_t mf_region_bytes(uint16_t buckets, uint16_t depth) {
  return kPairTableBytes + 2u * buckets * (depth + 1u);
}

void RingMatchFinder::reset(uint16_t* region, uint16_t buckets, uint16_t depth, uint16_t K,
                            const uint8_t* src, uint16_t n) {
  src_ = src;
  n_ = n;
  buckets_ = buckets;
  depth_ = depth;
  inside_ = K != 0;
  // Exact for every 16-bit value: v mod H = ((magic * v) mod 2^32 * H) >> 32.
  mod_magic_ = static_cast<uint32_t>(UINT32_C(0xFFFFFFFF) / buckets + 1);
  pair_ = region;
  head_ = pair_ + kPairEntries;
  rings_ = head_ + buckets;
  std::memset(pair_, 0, sizeof(uint16_t) * (kPairEntries + buckets));
  std::memset(rings_, 0xFF, sizeof(uint16_t) * buckets * depth);
}

Match RingMatchFinder::find(uint16_t i) const {
  Match m{0, 0, bucket_of(i)};
  const uint8_t* here = src_ + i;
  const unsigned tail = n_ - 2u - i;  // bytes before the closing two
  const uint16_t* slots = rings_ + uint32_t{m.bucket} * depth_;
  const unsigned h = head_[m.bucket];

  // A ring match shorter than 3 is dropped in the end, so the scan may as well
  // start from best = 2: the newest of the longest candidates wins either way.
  unsigned best = 2;
  unsigned best_pos = 0;
  // Quick test: a candidate can only beat best if the bytes up to best agree;
  // compare the four ending there, or the first three while best is 2. Every
  // byte read lies before the last two of the block: a candidate p < i is
  // read up to p + 3 <= i + 2, and i itself only up to i + 2 while best is 2.
  unsigned offset = 0;
  uint32_t keep = 0xFFFFFF;
  uint32_t want = load24(here);
  const unsigned limit_base = tail < kMaxMatch ? tail : kMaxMatch;
  // Walks the slots from `from` down to `stop`, newest first; true once a
  // match of kMaxMatch bytes ends the search. The quick test fails for nearly
  // every candidate, so that path is the straight one; the rest is rare.
  auto scan = [&](const uint16_t* from, const uint16_t* stop) {
    for (const uint16_t* slot = from; slot != stop;) {
      const unsigned p = *--slot;
      const uint8_t* there = src_ + p;
      if (__builtin_expect((load32(there + offset) & keep) != want, 1)) continue;
      unsigned limit = i - p;
      if (limit > limit_base) limit = limit_base;
      if (limit <= best) continue;
      const unsigned len = common_prefix(there, here, limit);
      if (len > best) {
        best = len;
        best_pos = p;
        if (best >= kMaxMatch) return true;
        offset = best - 3;
        keep = 0xFFFFFFFF;
        want = load32(here + offset);
      }
    }
    return false;
  };
  // Newest first: h - 1 down to 0, then, once the ring has wrapped, D - 1
  // down to h.
  if (!scan(slots + h, slots) && slots[h] != kEmptySlot) scan(slots + depth_, slots + h);
  if (best >= 3) {
    m.length = static_cast<uint16_t>(best);
    m.position = static_cast<uint16_t>(best_pos);
    return m;
  }
  if (unsigned(i) + 4 <= n_) {
    unsigned t = pair_[mf_pair_index(here)];
    unsigned d = i - t;
    if (d >= 2 && d <= CX_SHORT_MAX_DISTANCE && src_[t] == here[0] && src_[t + 1] == here[1]) {
      m.length = 2;
      m.position = static_cast<uint16_t>(t);
    }
  }
  return m;
}

void RingMatchFinder::insert(uint16_t s, uint16_t bucket) {
  uint16_t& h = head_[bucket];
  rings_[uint32_t{bucket} * depth_ + h] = s;
  if (++h == depth_) h = 0;
  pair_[mf_pair_index(src_ + s)] = s;
}

void RingMatchFinder::insert_token(uint16_t s, uint16_t e, uint16_t bucket) {
  insert(s, bucket);
  if (!inside_) return;
  for (uint16_t q = s + 1; q < e; ++q) insert(q, bucket_of(q));
}

}  // namespace cx
