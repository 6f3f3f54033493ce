// The block encoder's match finder: greedy LZ77 search over one source block.
//
// Every position i with three bytes ahead of it (i + 3 <= n) hashes its bytes
// b0 b1 b2 to a bucket, ((b0 + 256 b1) XOR 16 b2) mod H. Each bucket owns a
// ring of D slots holding the last D positions inserted into it; head[b] is the
// slot written next, and a slot holding 0xFFFF has never been written (0xFFFF
// is never a position, since blocks hold at most 65000 bytes). A find walks
// the ring newest first, so among candidates of equal length the nearest wins,
// and keeps a candidate only when it is strictly longer than the best so far.
// Matches from the rings are 3 to 256 bytes long, never longer than their
// distance (no self-overlap) and never reach into the last two bytes of the
// block, which the encoder always writes as literals.
//
// When the rings offer nothing of 3 bytes or more, a pair table keyed by
// (b0 * 4) XOR b1 (1024 entries, one position each) may still give a match of
// exactly 2 bytes at a distance of 2 to 255.
//
// Costs and caps: one find inspects at most D ring slots plus one pair entry.
// Since a ring match below 3 bytes is dropped anyway, the scan starts as if a
// 2-byte match were in hand; a quick test of one 4-byte load (the first three
// bytes, then the four ending at the current best length) rejects most
// candidates, hash collisions included, before any compare. The compare goes
// 8 bytes at a time and stops at the first difference, at the distance,
// before the last two bytes and at 256 bytes; a 256-byte match ends the scan.
// None of this changes which candidate wins. The worst case (a long run of one
// byte value, where every position shares a bucket) costs D compares of up to
// 256 bytes per find.
//
// The finder lives entirely in a region of the caller's work area:
//   pair table  1024 words, start 0
//   head table  H words, start 0
//   rings       H * D words, start 0xFFFF
// and allocates nothing. The hash selector K (0 to 3) picks H; K = 0 also
// means that positions inside a match are not inserted at all.
#ifndef BREVIA_CODEC_RING_MATCH_FINDER_H
#define BREVIA_CODEC_RING_MATCH_FINDER_H

#include <cstdint>

#include "format.h"

namespace cx {

inline constexpr uint16_t kEmptySlot = 0xFFFF;
inline constexpr uint16_t kPairEntries = 1024;
inline constexpr uint16_t kMaxMatch = CX_MAX_MATCH;

// H for hash selector K; any K above 3 is taken as 3.
uint16_t mf_buckets(uint16_t K);

// D for a work area of workSize bytes that starts with `models` model records:
// floor((W - CX_MODEL_BYTES M - 2048) / (2 H)) - 1. 0 when the area is too small.
uint16_t mf_ring_depth(uint16_t workSize, uint16_t models, uint16_t buckets);

// Bytes the finder's region takes: 2048 + 2 H (D + 1).
uint32_t mf_region_bytes(uint16_t buckets, uint16_t depth);

// The pair index of the two bytes at p: (p[0] * 4) XOR p[1], 0 to 1023.
inline uint16_t mf_pair_index(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 2) ^ p[1]);
}

struct Match {
  uint16_t length;    // 0 for none, else 2 to 256
  uint16_t position;  // source position of the copy; distance is i - position
  uint16_t bucket;    // bucket of i, for the insertion of i after its token
};

class RingMatchFinder {
 public:
  // Clears the tables in region (2-byte aligned, mf_region_bytes(H, D) bytes)
  // for a search over src[0..n). Needs D >= 1.
  void reset(uint16_t* region, uint16_t buckets, uint16_t depth, uint16_t K, const uint8_t* src,
             uint16_t n);

  // The longest earlier match at i (i + 3 <= n) among the inserted positions.
  Match find(uint16_t i) const;

  // Records s, whose bucket is given, in its ring and in the pair table.
  void insert(uint16_t s, uint16_t bucket);

  // The insertion rule after a token that covered s to e - 1 and whose find at
  // s gave `bucket`: s always, then s + 1 to e - 1 unless K is 0.
  void insert_token(uint16_t s, uint16_t e, uint16_t bucket);

  // ((b0 + 256 b1) XOR 16 b2) mod H, the division done as a multiplication:
  // ((magic * v) mod 2^32 * H) >> 32 is exact for every 16-bit v.
  uint16_t bucket_of(uint16_t i) const {
    const uint8_t* p = src_ + i;
    const uint32_t value = static_cast<uint16_t>((p[0] | p[1] << 8) ^ (p[2] << 4));
    return static_cast<uint16_t>((uint64_t{mod_magic_ * value} * buckets_) >> 32);
  }

  // Starts loading the ring that a find at i will walk.
  void prefetch(uint16_t i) const { __builtin_prefetch(rings_ + uint32_t{bucket_of(i)} * depth_); }

 private:
  const uint8_t* src_ = nullptr;
  uint16_t n_ = 0;
  uint16_t buckets_ = 0;
  uint16_t depth_ = 0;
  bool inside_ = false;     // insert positions inside matches (K != 0)
  uint32_t mod_magic_ = 0;  // for v mod H without a division
  uint16_t* pair_ = nullptr;
  uint16_t* head_ = nullptr;
  uint16_t* rings_ = nullptr;
};

}  // namespace cx

#endif
