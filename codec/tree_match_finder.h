// The binary-tree match finder of CX_COMPRESS_BEST: every earlier match at a
// position, over the whole block, for a parse that weighs them all.
//
// Positions whose first four bytes hash alike form one binary search tree,
// ordered by the bytes that follow each position (the suffix of the block
// from there on), the newest position at the root. Inserting position i walks
// down from the root comparing i's suffix with each node's: every node passed
// is a candidate, and the walk closes in on i's place in the order, where the
// longest matches are. The walk re-links the nodes it passes into i's two
// subtrees (smaller and greater suffixes), which makes i the new root, so
// finding and inserting are one and the same walk. Of two nodes it passes, the
// common prefix known on both sides lets the compare start past it.
//
// Four bytes, not three: in an image of few colours a tree per three-byte
// prefix holds so many positions that a walk of a few nodes ends far from
// the longest match. The encoder takes the nearest 3-byte copy from a table
// of its own.
//
// Caps. A walk visits at most `depth` nodes; the subtrees below are cut off
// then, which forgets older positions sooner but keeps the tree ordered. A
// compare stops at the `nice` length: the node is then as good as i for every
// later search, so it is replaced by i, taking its subtrees, and the walk
// ends; the match found is extended past `nice` by a plain compare, up to 256
// bytes. A find therefore costs at most depth compares of up to nice bytes.
// The worst case, a block of one repeated byte, ends every walk at its first
// node, the position just before.
//
// Results. A candidate is reported only when it is longer than the ones
// before it (and than a floor the caller sets, at least 2), so the lengths
// rise; distance 1 is never reported (the block format leaves its result
// open). Matches may be longer than their distance:
// they compare the source with itself exactly as the decoder's byte-by-byte
// copy reproduces it.
//
// Memory: a head per hash value (65536 words) and two child words per
// position, all lent by the caller; 0xFFFF marks no node (positions stay
// below 65000).
#ifndef BREVIA_CODEC_TREE_MATCH_FINDER_H
#define BREVIA_CODEC_TREE_MATCH_FINDER_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace cx {

inline constexpr uint16_t kNoNode = 0xFFFF;
inline constexpr uint32_t kTreeHeads = 65536;

struct TreeMatch {
  uint16_t length;    // 3 to 256
  uint16_t distance;  // 2 to 64999
};

class TreeMatchFinder {
 public:
  // Empties the trees for a search over src[0..n): heads holds kTreeHeads
  // words, children 2 * n words.
  void reset(uint16_t* heads, uint16_t* children, const uint8_t* src, uint16_t n, unsigned depth,
             unsigned nice);

  // Finds the matches at i longer than `longer_than` (2 or more) and inserts
  // i; i must follow the last position inserted. Writes up to `room` matches
  // (room >= 1) with rising lengths to out and returns their number; when
  // there are more, the longest takes the last place. Positions with fewer
  // than four bytes ahead are not kept.
  unsigned find_and_insert(uint16_t i, TreeMatch* out, unsigned room, unsigned longer_than);

  // Inserts i the same way without reporting anything.
  void insert(uint16_t i);

 private:
  template <bool Report>
  unsigned walk(uint16_t i, TreeMatch* out, unsigned room, unsigned longer_than);

  const uint8_t* src_ = nullptr;
  uint16_t n_ = 0;
  unsigned depth_ = 0;
  unsigned nice_ = 0;
  uint16_t* heads_ = nullptr;
  uint16_t* children_ = nullptr;
};

// Number of equal leading bytes of a and b, at most limit; reads nothing
// past a[limit - 1] or b[limit - 1].
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned len = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      uint64_t x, y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + (static_cast<unsigned>(std::countr_zero(x ^ y)) >> 3);
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace cx

#endif
