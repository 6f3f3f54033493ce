/*
 * Finds earlier matches by walking a binary tree of suffixes, one tree per hash of four bytes.
 * Searching and inserting are one walk: position i becomes the root, and the nodes met on the way
 * down are rehung below it as smaller or greater. After reset, positions must come in increasing
 * order, since distances are taken as i minus the node.
 */
#include "tree_match_finder.h"

#include <cstring>

#include "format.h"

namespace cx {

namespace {

constexpr unsigned kMaxLength = CX_MAX_MATCH;

inline uint16_t hash4(const uint8_t* p) {
  const uint32_t v = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<uint16_t>((v * 2654435761u) >> 16);
}

}  // namespace

void TreeMatchFinder::reset(uint16_t* heads, uint16_t* children, const uint8_t* src, uint16_t n,
                            unsigned depth, unsigned nice) {
  src_ = src;
  n_ = n;
  depth_ = depth;
  nice_ = nice;
  heads_ = heads;
  children_ = children;
  // The children need no clearing: a position's two links are written by its own walk before a
  // later walk can reach it.
  std::memset(heads_, 0xFF, kTreeHeads * sizeof *heads_);
}

template <bool Report>
unsigned TreeMatchFinder::walk(uint16_t i, TreeMatch* out, unsigned room, unsigned longer_than) {
  const unsigned avail = n_ - i;
  // hash4 reads four bytes, so the last three positions are neither searched nor inserted.
  if (avail < 4) return 0;
  const unsigned limit = avail < nice_ ? avail : nice_;
  const uint8_t* cur = src_ + i;
  uint16_t& head = heads_[hash4(cur)];
  unsigned node = head;
  head = i;
  // Where the next node with a smaller (greater) suffix than i's is hung,
  // and the prefix that all such nodes share with i.
  uint16_t* smaller = &children_[2u * i];
  uint16_t* greater = &children_[2u * i + 1];
  unsigned smaller_len = 0, greater_len = 0;
  unsigned best = longer_than, found = 0;
  // When depth_ runs out, the subtree not yet visited is cut off.
  for (unsigned left = depth_; node != kNoNode && left > 0; --left) {
    const uint8_t* cand = src_ + node;
    // The node sorts between both bounds, so it shares at least the shorter prefix: with 5 and 3,
    // comparing resumes at byte 3.
    unsigned len = smaller_len < greater_len ? smaller_len : greater_len;
    len += common_length(cand + len, cur + len, limit - len);
    const unsigned distance = i - node;
    if (Report && len > best && distance >= 2) {
      best = len;
      unsigned reported = len;
      // Tree order needs only nice_ bytes; the reported length may run on to kMaxLength.
      if (len == nice_ && avail > nice_) {
        const unsigned most = avail < kMaxLength ? avail : kMaxLength;
        reported += common_length(cand + len, cur + len, most - len);
      }
      TreeMatch m{static_cast<uint16_t>(reported), static_cast<uint16_t>(distance)};
      // Once out is full, its last entry is overwritten, which keeps the longest match.
      if (found < room)
        out[found++] = m;
      else
        out[room - 1] = m;
    }
    uint16_t* kids = &children_[2u * node];
    if (len == limit) {
      // As good as i for every later search: i takes its place.
      *smaller = kids[0];
      *greater = kids[1];
      return found;
    }
    // Here len < limit, so both bytes lie inside the block and differ.
    if (cand[len] < cur[len]) {
      *smaller = static_cast<uint16_t>(node);
      smaller = &kids[1];
      smaller_len = len;
      node = kids[1];
    } else {
      *greater = static_cast<uint16_t>(node);
      greater = &kids[0];
      greater_len = len;
      node = kids[0];
    }
  }
  *smaller = kNoNode;
  *greater = kNoNode;
  return found;
}

unsigned TreeMatchFinder::find_and_insert(uint16_t i, TreeMatch* out, unsigned room,
                                          unsigned longer_than) {
  return walk<true>(i, out, room, longer_than);
}

void TreeMatchFinder::insert(uint16_t i) { walk<false>(i, nullptr, 0, 0); }

}  // namespace cx
