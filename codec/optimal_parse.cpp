// CX_COMPRESS_BEST: the strongest parse the block format allows us to afford.
//
// The format is fixed, its encoder is not. Level 3 takes every match its
// rings offer at once; here every way of cutting the block into tokens is
// weighed by what it costs in bits, and the cheapest is written.
//
// 1. First costs, from this block alone (never from another, so that blocks
//    stay independent of each other): what a literal byte, a length symbol
//    and a distance high byte cost in whole bits under the codes the models
//    freeze into. The strong effort takes them from level 3's block, which
//    is also its fallback, so that its result is never longer than level
//    3's; the fast effort estimates them from the symbol counts of a greedy
//    parse over the matches of step 2, up to where each model freezes,
//    which costs next to nothing and seeds about as well.
// 2. The binary-tree match finder (tree_match_finder.h), keyed on four
//    bytes, offers for every position its matches of rising length over the
//    whole block; the nearest earlier copy of the three bytes there, and of
//    the two within 255 bytes, join them. Where a match reaches the effort's
//    `nice` length, the positions inside it are inserted but not searched.
// 3. A greedy walk over those matches finds the distances the block uses
//    most (the rows of an image); each of them, and distance 2, which
//    carries the runs of one byte that distance 1 may not, is tried directly
//    at every position, since a match at a frequent distance often costs
//    fewer bits than the nearest one of the same length.
// 4. A shortest path over the positions 0 to n: from every position, the
//    literal, the 2-byte match and every length of every match (all lengths
//    up to kDense, above it only the longest of each match), each length at
//    its cheapest offered distance. The path's tokens are written through
//    fresh models with the ordinary model calls, exactly as the decoder will
//    read them back.
// 5. When the path's literals cost more than 7.5 bits each, the strong
//    effort finds the path for method 6 (literal bytes raw) too and writes
//    it as well. The shortest block wins and is copied to the destination.
//
// Frozen costs for the whole block, not a simulation of the adaptive phase:
// most of a block is coded after the freeze, at exactly those costs, and a
// simulated cost would depend on the path before it, which a shortest path
// cannot weigh. A second path with the costs of the first block's models
// gained about 0.3 % of level 3's size on the corpus photographs for 28 %
// more time, which would take the strong effort too near its budget of a
// ninth of level 3's speed; no effort takes one.
//
// Every match written has a length of 2 to 256 and a distance of 2 or more,
// a length of 2 only at a distance below 256, and may overlap its own output.
// The whole work happens in the caller's work area; the blocks are built in
// two scratch buffers there, so nothing is written past the capacity.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bitstream.h"
#include "cx.h"
#include "encoders.h"
#include "format.h"
#include "model.h"
#include "tree_match_finder.h"

namespace {

constexpr unsigned kMaxLength = CX_MAX_MATCH;
constexpr uint16_t kLevel3WorkSize = CX_LEVEL_WORK_SIZE;
// A block of up to 65000 bytes, and what may follow the last capacity test:
// one token of at most two split codes (256 bits each) and 8 raw bits, and
// the end code. Level 3 writes up to 300 bytes past its capacity of 65000.
constexpr uint32_t kTokenTail = 128;
constexpr uint32_t kScratch = CX_MAX_BLOCK + 512;
constexpr unsigned kTreeRoom = 8;   // tree matches kept per position
constexpr unsigned kSlots = 8;      // offers kept per position, frequent distances included
constexpr uint8_t kSkipped = 0xFF;  // a position inside a long match: not searched
constexpr unsigned kMaxRepeats = 4;
// Match lengths up to this one are all weighed; above it only the longest of
// each match (a long match seldom pays for being cut short).
constexpr unsigned kDense = 32;
constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kTooLong = 0xFFFFFFFF;

// A token of the parse: length 1 is a literal.
struct Step {
  uint16_t length;
  uint16_t distance;
};

// A match offered at a position. After merging, the matches of a position
// stand longest first with distinct distance high bytes: of two with the
// same high byte the longer costs no more, whatever the costs are.
struct Offer {
  uint16_t length;
  uint16_t distance;
};

struct Area {
  uint16_t level3_work[kLevel3WorkSize / 2];
  uint8_t blocks[2][kScratch];
  uint16_t models[3][CX_MODEL_BYTES / 2];
  uint16_t heads[cx::kTreeHeads];
  uint16_t children[2 * CX_MAX_BLOCK];
  uint16_t pair_heads[65536];
  uint16_t triple_heads[65536];
  uint16_t distance_count[65536];
  uint8_t repeat_run[kMaxRepeats + 1][CX_MAX_BLOCK];  // equal bytes at i and i - d, up to 255
  uint8_t pair_distance[CX_MAX_BLOCK];                // 2 to 255, or 0 for none
  uint8_t found[CX_MAX_BLOCK];                        // offers kept per position, or kSkipped
  Offer offers[CX_MAX_BLOCK][kSlots];
  // The shortest path: per position, its cost in the high half and the last
  // step to it (length, distance << 16) in the low half, so that taking the
  // cheaper of two ways is one comparison.
  uint64_t path[CX_MAX_BLOCK + 1];
  Step tokens[CX_MAX_BLOCK];
};
static_assert(sizeof(Area) <= CX_BEST_WORK_SIZE, "the work area holds every table");
static_assert(alignof(Area) <= 8, "an 8-byte aligned work area will do");

// Bit costs of every token piece, in whole bits.
struct Costs {
  uint32_t literal[256];            // the whole literal token
  uint32_t length[kMaxLength + 1];  // the model 1 symbol of a match of each length
  uint32_t high[256];               // the distance high byte and the 8 raw low bits
  uint32_t pair;                    // the whole 2-byte match
  uint8_t literal_bits[256];        // model 3 alone, for the method 6 test
};

// Code length of every symbol under the model's frozen codes: the model as
// it stands when it has frozen, else frozen now, on a copy.
void code_lengths(const CxModel* model, uint8_t lengths[CX_SYMBOLS]) {
  CxModel copy;
  std::memcpy(&copy, model, sizeof copy);
  if (copy.adaptive) CX_MODEL_FREEZE(&copy, CxSide::encoder);
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) lengths[s] = static_cast<uint8_t>(copy.code_length(s));
}

// Costs for a method-7 block from its three models, or for method 6 (raw
// literals) from the first two.
Costs costs_from_lengths(const uint8_t* t, const uint8_t* h, const uint8_t* l, unsigned method) {
  Costs c;
  for (unsigned v = 0; v < 256; ++v) {
    c.literal_bits[v] = l[v];
    c.literal[v] = t[CX_LITERAL_SYMBOL] + (method == CX_METHOD_THREE_MODELS ? l[v] : 8u);
    c.high[v] = h[v] + 8u;
  }
  c.length[0] = c.length[1] = kInfinite;
  for (unsigned len = 2; len <= kMaxLength; ++len) c.length[len] = t[len - 2];
  c.pair = t[0] + 8u;
  return c;
}

Costs costs_from(const CxModel* tokens, const CxModel* highs, const CxModel* literals,
                 unsigned method) {
  uint8_t t[CX_SYMBOLS], h[CX_SYMBOLS], l[CX_SYMBOLS];
  code_lengths(tokens, t);
  code_lengths(highs, h);
  if (literals)
    code_lengths(literals, l);
  else
    std::memset(l, 8, sizeof l);
  return costs_from_lengths(t, h, l, method);
}

// What a model's code lengths come to once it has counted the symbols seen:
// about log2(total / count) bits, with counts that start at 1 and grow by 32
// per symbol, as the model's do.
void estimated_lengths(const uint32_t seen[CX_SYMBOLS], uint8_t lengths[CX_SYMBOLS]) {
  constexpr double kStep = CX_UPDATE_STEP;
  double total = 0;
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) total += 1.0 + kStep * double(seen[s]);
  for (unsigned s = 0; s < CX_SYMBOLS; ++s) {
    const double bits = std::log2(total / (1.0 + kStep * double(seen[s])));
    const long rounded = std::lround(bits);
    lengths[s] = static_cast<uint8_t>(rounded < 1 ? 1 : std::min<long>(rounded, CX_MAX_CODE_BITS));
  }
}

// Costs from the symbols a parse would give the models, counted as far as
// each model adapts (up to its freeze, which fixes its codes), without
// coding anything.
Costs costs_of_parse(const Step* tokens, uint32_t count, const uint8_t* src) {
  uint32_t t[CX_SYMBOLS] = {}, h[CX_SYMBOLS] = {}, l[CX_SYMBOLS] = {};
  uint32_t nt = 0, nh = 0, nl = 0, at = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const Step s = tokens[k];
    const bool tk = nt <= CX_TOKEN_LIMIT;
    if (s.length == 1) {
      if (tk) ++t[CX_LITERAL_SYMBOL], ++nt;
      if (nl <= CX_LITERAL_LIMIT) ++l[src[at]], ++nl;
    } else {
      if (tk) ++t[s.length - CX_MIN_MATCH], ++nt;
      if (s.length > CX_MIN_MATCH && nh <= CX_HIGH_LIMIT) ++h[s.distance >> 8], ++nh;
    }
    at += s.length;
  }
  uint8_t lt[CX_SYMBOLS], lh[CX_SYMBOLS], ll[CX_SYMBOLS];
  estimated_lengths(t, lt);
  estimated_lengths(h, lh);
  estimated_lengths(l, ll);
  return costs_from_lengths(lt, lh, ll, CX_METHOD_THREE_MODELS);
}

uint16_t pair_key(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t triple_key(const uint8_t* p) {
  const uint32_t v = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return static_cast<uint16_t>((v * 2654435761u) >> 16);
}

// Step 2: the tree matches (rising lengths) and the 2-byte match at every position.
void find_matches(Area& a, const uint8_t* src, uint16_t n, const CxSearch& effort) {
  cx::TreeMatchFinder finder;
  finder.reset(a.heads, a.children, src, n, effort.depth, effort.nice);
  std::memset(a.pair_heads, 0xFF, sizeof a.pair_heads);
  std::memset(a.triple_heads, 0xFF, sizeof a.triple_heads);
  uint32_t skip_until = 0;
  static_assert(sizeof(Offer) == sizeof(cx::TreeMatch));
  for (uint32_t i = 0; i < n; ++i) {
    // The pair table holds positions up to i - 2 only: distance 1 is never offered.
    if (i >= 2) a.pair_heads[pair_key(src + i - 2)] = static_cast<uint16_t>(i - 2);
    a.pair_distance[i] = 0;
    if (i + 2 <= n) {
      const uint16_t p = a.pair_heads[pair_key(src + i)];
      if (p != cx::kNoNode && i - p <= CX_SHORT_MAX_DISTANCE)
        a.pair_distance[i] = static_cast<uint8_t>(i - p);
    }
    if (i < skip_until) {
      finder.insert(static_cast<uint16_t>(i));
      a.found[i] = kSkipped;
      continue;
    }
    cx::TreeMatch* out = reinterpret_cast<cx::TreeMatch*>(a.offers[i]);
    unsigned k = 0;
    if (i + 3 <= n) {
      // The nearest earlier copy of the three bytes; the tree, keyed on four,
      // offers the longer ones.
      uint16_t& head = a.triple_heads[triple_key(src + i)];
      const uint16_t p = head;
      head = static_cast<uint16_t>(i);
      if (p != cx::kNoNode && i - p >= 2 && std::memcmp(src + p, src + i, 3) == 0) {
        const uint32_t avail = n - i;
        const unsigned most = avail < kMaxLength ? avail : kMaxLength;
        out[k++] = cx::TreeMatch{
            static_cast<uint16_t>(3 + cx::common_length(src + p + 3, src + i + 3, most - 3)),
            static_cast<uint16_t>(i - p)};
      }
    }
    k += finder.find_and_insert(static_cast<uint16_t>(i), out + k, kTreeRoom - k,
                                k ? out[0].length : 2);
    a.found[i] = static_cast<uint8_t>(k);
    if (k && out[k - 1].length >= effort.nice) skip_until = i + out[k - 1].length;
  }
}

// Step 3: the most used distances of a greedy walk over the longest
// matches, best first; distance 2 is tried anyway and not counted here.
unsigned frequent_distances(Area& a, uint16_t n, unsigned want, uint16_t* out) {
  if (want == 0) return 0;
  std::memset(a.distance_count, 0, sizeof a.distance_count);
  for (uint32_t i = 0; i < n;) {
    const unsigned k = a.found[i] == kSkipped ? 0 : a.found[i];
    if (k == 0) {
      ++i;
      continue;
    }
    const Offer& m = a.offers[i][k - 1];
    if (a.distance_count[m.distance] < 0xFFFF) ++a.distance_count[m.distance];
    i += m.length;
  }
  // One scan keeps the top `want`, most used first; a distance used fewer
  // than 4 times is not worth a try.
  uint16_t count[kMaxRepeats];
  unsigned got = 0;
  for (uint32_t d = 3; d < 65536; ++d) {
    const uint16_t c = a.distance_count[d];
    if (c < 4 || (got == want && c <= count[got - 1])) continue;
    unsigned y = got < want ? got++ : got - 1;
    for (; y > 0 && count[y - 1] < c; --y) {
      count[y] = count[y - 1];
      out[y] = out[y - 1];
    }
    count[y] = c;
    out[y] = static_cast<uint16_t>(d);
  }
  return got;
}

// Step 3 continued: for each frequent distance d, how many bytes from each
// position on equal those d before, counted from the end of the block down,
// with no compare per position; up to 255 (then the compare goes on).
void repeat_runs(Area& a, const uint8_t* src, uint16_t n, const uint16_t* repeats,
                 unsigned repeat_count) {
  for (unsigned r = 0; r < repeat_count; ++r) {
    uint8_t* run = a.repeat_run[r];
    const uint32_t d = repeats[r];
    unsigned length = 0;
    for (uint32_t i = n; i-- > d;) {
      const unsigned equal = src[i] == src[i - d];
      length = (length + (length < 255)) * equal;
      run[i] = static_cast<uint8_t>(length);
    }
    for (uint32_t i = d < n ? d : n; i-- > 0;) run[i] = 0;
  }
}

// The frequent distances join the tree's matches at i, and the list is put
// longest first with distinct high bytes.
inline void merge_at(Area& a, const uint8_t* src, uint32_t i, uint16_t n, const uint16_t* repeats,
                     unsigned repeat_count) {
  const uint32_t avail = n - i;
  const unsigned most = avail < kMaxLength ? avail : kMaxLength;
  Offer all[kTreeRoom + kMaxRepeats + 1];
  unsigned count = 0;
  for (unsigned k = a.found[i]; k-- > 0;) all[count++] = a.offers[i][k];  // longest first
  for (unsigned r = 0; r < repeat_count; ++r) {
    unsigned len = a.repeat_run[r][i];
    if (len < 3) continue;
    const uint16_t d = repeats[r];
    if (len == 255) len += cx::common_length(src + i + 255 - d, src + i + 255, most - 255);
    // Longest first, and a new one after those at least as long.
    unsigned y = count++;
    for (; y > 0 && all[y - 1].length < len; --y) all[y] = all[y - 1];
    all[y] = Offer{static_cast<uint16_t>(len), d};
  }
  if (count <= 1) {
    if (count) a.offers[i][0] = all[0];
    a.found[i] = static_cast<uint8_t>(count);
    return;
  }
  uint64_t seen[4] = {0, 0, 0, 0};  // high bytes kept
  unsigned kept = 0;
  for (unsigned k = 0; k < count && kept < kSlots; ++k) {
    const unsigned high = all[k].distance >> 8;
    const uint64_t bit = uint64_t{1} << (high & 63);
    if (seen[high >> 6] & bit) continue;
    seen[high >> 6] |= bit;
    a.offers[i][kept++] = all[k];
  }
  a.found[i] = static_cast<uint8_t>(kept);
}

struct Repeats {
  uint16_t distance[kMaxRepeats + 1];
  unsigned count;
};

// Step 4: the cheapest way from position 0 to n under the costs.
// The first path merges the offers of each position as it comes to it.
void shortest_path(Area& a, const uint8_t* src, uint16_t n, const Costs& c, const Repeats* merge) {
  uint64_t* path = a.path;
  path[0] = 0;
  for (uint32_t j = 1; j <= n; ++j) path[j] = ~uint64_t{0};
  auto relax = [path](uint32_t j, uint32_t value, uint32_t step) {
    const uint64_t way = uint64_t{value} << 32 | step;
    path[j] = way < path[j] ? way : path[j];
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t base = static_cast<uint32_t>(path[i] >> 32);
    relax(i + 1, base + c.literal[src[i]], 1);
    if (a.pair_distance[i]) relax(i + 2, base + c.pair, 2u | uint32_t{a.pair_distance[i]} << 16);
    if (a.found[i] == kSkipped) continue;
    if (merge) merge_at(a, src, i, n, merge->distance, merge->count);
    const unsigned count = a.found[i];
    const Offer* o = a.offers[i];
    // Going down the lengths, each at the cheapest distance among the
    // offers that reach it; above kDense only each offer's own length.
    uint32_t best_cost = kInfinite, best_distance = 0;
    for (unsigned k = 0; k < count; ++k) {
      const uint32_t dc = c.high[o[k].distance >> 8];
      if (dc < best_cost) {
        best_cost = dc;
        best_distance = o[k].distance;
      }
      const uint32_t at = base + best_cost;
      const uint32_t tag = best_distance << 16;
      unsigned len = o[k].length;
      const unsigned low = k + 1 < count ? o[k + 1].length + 1u : 3u;
      if (len > kDense) {
        relax(i + len, at + c.length[len], len | tag);
        len = len - 1 < kDense ? len - 1 : kDense;
      }
      for (; len >= low; --len) relax(i + len, at + c.length[len], len | tag);
    }
  }
}

// The path's tokens in order, into a.tokens; returns their number.
uint32_t trace_tokens(Area& a, uint16_t n) {
  auto step = [&](uint32_t j) {
    const uint32_t s = static_cast<uint32_t>(a.path[j]);
    return Step{static_cast<uint16_t>(s), static_cast<uint16_t>(s >> 16)};
  };
  uint32_t count = 0;
  for (uint32_t j = n; j > 0; j -= step(j).length) ++count;
  uint32_t k = count;
  for (uint32_t j = n; j > 0; j -= step(j).length) a.tokens[--k] = step(j);
  return count;
}

struct Models {
  CxModel* tokens;
  CxModel* highs;
  CxModel* literals;
};

// Writes the tokens as a block of method 6 or 7 through fresh models into
// block. Returns its length, or kTooLong as soon as it cannot stay below
// `limit` bytes.
uint32_t write_block(unsigned method, const Step* tokens, uint32_t count, const uint8_t* src,
                     uint8_t* block, uint32_t limit, const Models& m) {
  std::memset(block, 0, limit + kTokenTail);
  CX_MODEL_INIT(m.tokens, CX_TOKEN_LIMIT);
  CX_MODEL_INIT(m.highs, CX_HIGH_LIMIT);
  if (method == CX_METHOD_THREE_MODELS) CX_MODEL_INIT(m.literals, CX_LITERAL_LIMIT);
  CxBitWriter w{block, 0, 0};
  w.put(method, CX_METHOD_BITS);
  uint32_t at = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (w.o >= limit) return kTooLong;
    const Step s = tokens[t];
    if (s.length == 1) {
      CX_MODEL_ENCODE(m.tokens, CX_LITERAL_SYMBOL, w);
      if (method == CX_METHOD_THREE_MODELS)
        CX_MODEL_ENCODE(m.literals, src[at], w);
      else
        w.put(src[at], 8);
    } else {
      CX_MODEL_ENCODE(m.tokens, static_cast<uint16_t>(s.length - 2), w);
      if (s.length >= 3) CX_MODEL_ENCODE(m.highs, static_cast<uint16_t>(s.distance >> 8), w);
      w.put(s.distance & 0xFFu, 8);
    }
    at += s.length;
  }
  CX_MODEL_ENCODE(m.tokens, CX_END_SYMBOL, w);
  const uint32_t length = w.length();
  return length < limit ? length : kTooLong;
}

// A greedy parse, for first costs: the longest match found, else the
// 2-byte match, else a literal. Into a.tokens; returns their number. Runs
// before the offers are merged, when the longest stands last.
uint32_t greedy_tokens(Area& a, uint16_t n) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < n;) {
    Step s{1, 0};
    if (a.found[i] != kSkipped && a.found[i] > 0) {
      const Offer& o = a.offers[i][a.found[i] - 1];
      s = Step{o.length, o.distance};
    } else if (a.pair_distance[i]) {
      s = Step{2, a.pair_distance[i]};
    }
    a.tokens[count++] = s;
    i += s.length;
  }
  return count;
}

// True when the parse's literals cost more than 7.5 bits each in model 3.
bool literals_dear(const Area& a, uint32_t count, const uint8_t* src, const Costs& c) {
  uint64_t bits = 0, literals = 0;
  uint32_t at = 0;
  for (uint32_t t = 0; t < count; ++t) {
    if (a.tokens[t].length == 1) {
      bits += c.literal_bits[src[at]];
      ++literals;
    }
    at += a.tokens[t].length;
  }
  return literals && 2 * bits > 15 * literals;
}

uint16_t compress_best(const CxSearch& effort, uint8_t* dest, uint16_t capacity, const uint8_t* src,
                       uint16_t n, Area& a) {
  if (n < 2) return n;
  // A block is of use when it is at most capacity bytes and below n.
  const uint32_t limit = capacity + 1u < n ? capacity + 1u : n;

  unsigned best = 0;  // scratch block holding the best so far
  uint32_t best_length = kTooLong;
  auto keep = [&](unsigned slot, uint32_t length) {
    if (length < best_length) {
      best_length = length;
      best = slot;
    }
  };
  const Models models{cx_model_at(reinterpret_cast<uint8_t*>(a.models), CX_TOKEN_MODEL),
                      cx_model_at(reinterpret_cast<uint8_t*>(a.models), CX_HIGH_MODEL),
                      cx_model_at(reinterpret_cast<uint8_t*>(a.models), CX_LITERAL_MODEL)};
  Costs costs7, costs6;
  if (effort.level3_costs) {
    uint8_t* level3_work = reinterpret_cast<uint8_t*>(a.level3_work);
    const uint16_t level3 =
        CX_COMPRESS(3, a.blocks[0], CX_MAX_BLOCK, src, n, level3_work, kLevel3WorkSize);
    keep(0, level3 < limit ? level3 : kTooLong);
    const CxModel* tokens = cx_model_at(level3_work, CX_TOKEN_MODEL);
    const CxModel* highs = cx_model_at(level3_work, CX_HIGH_MODEL);
    costs7 = costs_from(tokens, highs, cx_model_at(level3_work, CX_LITERAL_MODEL),
                        CX_METHOD_THREE_MODELS);
    costs6 = costs_from(tokens, highs, nullptr, CX_METHOD_TWO_MODELS);
  }

  find_matches(a, src, n, effort);
  Repeats repeats;
  repeats.distance[0] = 2;
  repeats.count = 1 + frequent_distances(a, n, effort.repeats, repeats.distance + 1);
  repeat_runs(a, src, n, repeats.distance, repeats.count);
  if (!effort.level3_costs) {
    costs7 = costs_of_parse(a.tokens, greedy_tokens(a, n), src);
    costs6 = costs7;  // the fast effort does not weigh method 6
  }

  // Method 7 first; method 6 too when the literals are dear.
  shortest_path(a, src, n, costs7, &repeats);
  uint32_t count = trace_tokens(a, n);
  const bool method6 = effort.method6 && literals_dear(a, count, src, costs7);
  unsigned slot = 1 - best;
  keep(slot,
       write_block(CX_METHOD_THREE_MODELS, a.tokens, count, src, a.blocks[slot], limit, models));
  if (method6) {
    shortest_path(a, src, n, costs6, nullptr);
    count = trace_tokens(a, n);
    slot = 1 - best;
    keep(slot,
         write_block(CX_METHOD_TWO_MODELS, a.tokens, count, src, a.blocks[slot], limit, models));
  }

  if (best_length == kTooLong) return n;
  std::memcpy(dest, a.blocks[best], best_length);
  return static_cast<uint16_t>(best_length);
}

}  // namespace

uint16_t CX_COMPRESS_BEST(uint16_t effort, uint8_t* dest, uint16_t capacity, const uint8_t* source,
                          uint16_t length, uint8_t* work, uint32_t workSize) {
  if (workSize < CX_BEST_WORK_SIZE || reinterpret_cast<uintptr_t>(work) % 8 != 0)
    return CX_BAD_WORK;
  if (length > CX_MAX_BLOCK || capacity > CX_MAX_BLOCK) return CX_TOO_LONG;
  Area& area = *reinterpret_cast<Area*>(work);
  switch (effort) {
    case kCxEncoders[CX_ENCODER_BEST_FAST].argument:
      return compress_best(kCxEncoders[CX_ENCODER_BEST_FAST].search, dest, capacity, source, length,
                           area);
    case kCxEncoders[CX_ENCODER_BEST_STRONG].argument:
      return compress_best(kCxEncoders[CX_ENCODER_BEST_STRONG].search, dest, capacity, source,
                           length, area);
    default:
      return CX_UNSUPPORTED;
  }
}
