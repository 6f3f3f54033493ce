// The adaptive split-code model (docs/format.md, "The split-code model",
// for the code itself).
//
// Speed. A straightforward coder walks the counts of the current run for every
// bit, so a symbol costs up to 257 additions, and an update shifts the rank
// list one entry at a time. Here the adaptive phase keeps the tail sums of the
// counts (in `left`, free until the freeze): tail[r] is the sum of the counts
// at ranks r to 256, so tail[0] is `total` and the tail beyond rank 256 is 0.
// A run is the ranks [a, hi), its sum tail[a] - tail[hi], and the split rank
// of the division rule is the first rank k > a whose tail has fallen to
// tail[a] - S / 2 or below: a forward search over sums that fall strictly
// (every count is at least 1), sixteen ranks per step where SSE2 is there.
// Tail sums make an update cheap exactly where the coder spends its time: a
// symbol that climbs to rank p changes only the tails of ranks up to p (they
// gain the step) and of the ranks it passed (each takes the tail of the rank
// below it, less the symbol's old count), and frequent symbols sit near the top.
// The bits and the record's other fields are exactly those of the linear
// walk; the tests hold a linear reference and compare the two.
#include "model.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// First rank k in [lo, hi) whose tail sum is at most limit (tails fall
// strictly). On a sound record the tail at hi is at most limit and the counts
// never rise, so such a k < hi exists; hi - 1 otherwise, which only keeps a
// damaged record inside the arrays. tail[] must hold at least hi entries.
inline unsigned first_tail_at_most(const uint16_t* tail, unsigned lo, unsigned hi, unsigned limit) {
  unsigned k = lo;
#if defined(__SSE2__)
  const __m128i lim = _mm_set1_epi16(static_cast<short>(limit));
  const __m128i zero = _mm_setzero_si128();
  // Saturating v - limit is zero exactly where v <= limit.
  for (; k + 16 <= hi; k += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k + 8));
    const __m128i m0 = _mm_cmpeq_epi16(_mm_subs_epu16(v0, lim), zero);
    const __m128i m1 = _mm_cmpeq_epi16(_mm_subs_epu16(v1, lim), zero);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(m0, m1)));
    if (mask) return k + static_cast<unsigned>(__builtin_ctz(mask));
  }
  if (k + 8 <= hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, lim), zero)));
    if (mask) return k + (static_cast<unsigned>(__builtin_ctz(mask)) >> 1);
    k += 8;
  }
#endif
  while (k + 1 < hi && tail[k] > limit) ++k;
  return k;
}

// The division rule on the run [a, hi) of two ranks or more, whose tail sums
// are ta and th: the smallest rank k > a where counts[a] + ... + counts[k-1]
// reaches half the run's sum.
inline unsigned split_rank(const uint16_t* tail, unsigned a, unsigned hi, unsigned ta,
                           unsigned th) {
  return first_tail_at_most(tail, a + 1, hi, ta - (ta - th) / 2u);
}

// Adds v to tail[0] to tail[n - 1], 1 <= n <= 257. Updates climb near the
// top, so the first 64 tails take eight vectors, each masked to the ranks
// below n, whatever n is: a short climb has no loop to leave early.
inline void add_to_tails(uint16_t* tail, unsigned n, uint16_t v) {
  unsigned r = 0;
#if defined(__SSE2__)
  constexpr unsigned kMasked = 64;
  const __m128i add = _mm_set1_epi16(static_cast<short>(v));
  const __m128i end = _mm_set1_epi16(static_cast<short>(n));
  const __m128i eight = _mm_set1_epi16(8);
  __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  for (; r < kMasked; r += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(tail + r);
    _mm_storeu_si128(
        at, _mm_add_epi16(_mm_loadu_si128(at), _mm_and_si128(add, _mm_cmplt_epi16(lane, end))));
    lane = _mm_add_epi16(lane, eight);
  }
#endif
  for (; r < n; ++r) tail[r] = static_cast<uint16_t>(tail[r] + v);
}

// Rank bumps leave the tail sums behind and say so; the walks and the freeze
// bring them up to date before they read them (an update may work on stale
// tails: they are rebuilt from the counts all the same). A model used only as
// a rank list never needs them.
inline void ensure_tails(CxModel* m) {
  if (!m->tails_behind()) return;
  uint16_t* tail = m->tails();
  unsigned sum = 0;
  for (unsigned r = CX_SYMBOLS; r-- > 0;) {
    sum += m->counts[r];
    tail[r] = static_cast<uint16_t>(sum);
  }
  m->set_tails_behind(false);
}

// First rank below t whose count is smaller than c, or t: counts never rise.
inline unsigned climb_to(const CxModel* m, unsigned t, unsigned c) {
  if (t == 0 || m->counts[t - 1] >= c) return t;
  unsigned lo = 0, hi = t - 1;  // answer in [lo, hi]
  while (lo < hi) {
    const unsigned mid = (lo + hi) / 2;
    if (m->counts[mid] < c)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The freeze's recursion over runs. Works on a copy of the tail sums, so
// that the record can receive the results in their place.
struct FreezeBuild {
  const CxModel* m;
  uint16_t sums[CX_SYMBOLS + 1];
  uint16_t out_left[CX_SYMBOLS];   // encoder: code lengths; decoder: left children
  uint16_t out_right[CX_SYMBOLS];  // encoder: codes; decoder: right children
  bool failed;

  // Entries that the build does not reach (node 0 of a decode tree, say) keep
  // what the record held.
  explicit FreezeBuild(const CxModel* model) : m(model), failed(false) {
    std::memcpy(sums, m->tails(), sizeof m->left);
    sums[CX_SYMBOLS] = 0;
    std::memcpy(out_left, m->left, sizeof out_left);
    std::memcpy(out_right, m->rankOf, sizeof out_right);
  }

  unsigned split(unsigned a, unsigned hi) const {
    return split_rank(sums, a, hi, sums[a], sums[hi]);
  }

  void encode(unsigned a, unsigned hi, unsigned depth, unsigned code) {
    if (failed) return;
    if (hi - a == 1) {
      const unsigned symbol = m->symbolAt[a];
      out_right[symbol] = static_cast<uint16_t>(code);
      out_left[symbol] = static_cast<uint16_t>(depth);
      return;
    }
    if (depth >= CX_MAX_CODE_BITS) {
      failed = true;
      return;
    }
    const unsigned k = split(a, hi);
    encode(a, k, depth + 1, code);
    encode(k, hi, depth + 1, code | (1u << depth));
  }

  unsigned decode(unsigned a, unsigned hi, unsigned depth) {
    if (failed) return 0;
    if (hi - a == 1) return CX_LEAF + m->symbolAt[a];
    if (depth >= CX_MAX_CODE_BITS) {
      failed = true;
      return 0;
    }
    const unsigned k = split(a, hi);
    out_left[k] = static_cast<uint16_t>(decode(a, k, depth + 1));
    out_right[k] = static_cast<uint16_t>(decode(k, hi, depth + 1));
    return k;
  }
};

// The adaptive walk of every coder: `next(k)` gives the branch at split rank
// k (1 for the upper part). Returns the rank of the coded symbol. With split
// guesses (a decoder's), each division first checks the guess for its run
// and searches only when it is wrong; tails fall strictly, so k is the split
// of [a, hi) exactly when it is the first rank whose tail is at most the
// target. Inlined into each caller, so that a walk without guesses carries no
// trace of them.
template <class Branch>
[[gnu::always_inline]] inline unsigned adaptive_walk(const CxModel* m, Branch next,
                                                     CxSplitGuess* guess) {
  const uint16_t* tail = m->tails();
  unsigned a = 0, hi = CX_SYMBOLS;
  unsigned ta = m->total, th = 0;
  uint16_t* slot = guess ? &guess->whole : nullptr;
  do {
    unsigned k;
    if (guess) {
      const unsigned target = ta - (ta - th) / 2u;
      k = *slot;
      if (!(tail[k] <= target && tail[k - 1] > target)) {
        k = split_rank(tail, a, hi, ta, th);
        *slot = static_cast<uint16_t>(k);
      }
    } else {
      k = split_rank(tail, a, hi, ta, th);
    }
    const unsigned tk = tail[k];
    if (next(k)) {
      a = k;
      ta = tk;
      if (guess) slot = &guess->upper[k];
    } else {
      hi = k;
      th = tk;
      if (guess) slot = &guess->lower[k];
    }
  } while (hi - a > 1);
  return a;
}

// Bookkeeping after an adaptive symbol at rank t.
inline void after_adaptive(CxModel* m, unsigned t, CxSide side) {
  const uint16_t c = m->codedCount;
  m->codedCount = static_cast<uint16_t>(c + 1);
  if (c < m->limit) {
    CX_MODEL_UPDATE(m, static_cast<uint16_t>(t));
  } else {
    CX_MODEL_FREEZE(m, side);
    m->adaptive = 0;
  }
}

// A frozen model's symbol, kept out of line: the decoder reads frozen models
// through a table of its own, and inlined here the tree walk cost the adaptive
// walk about 2 % in the benchmark.
[[gnu::noinline]] uint16_t frozen_decode(const CxModel* model, CxBitReader& reader) {
  return cx_tree_walk(model, model->tree_root(), reader);
}

// Reads one symbol, with or without split guesses.
[[gnu::always_inline]] inline uint16_t decode_symbol(CxModel* model, CxBitReader& reader,
                                                     CxSplitGuess* guess) {
  if (!model->adaptive) return frozen_decode(model, reader);
  ensure_tails(model);
  // A local copy of the reader stays in registers through the walk.
  CxBitReader in = reader;
  const unsigned rank = adaptive_walk(
      model, [&](unsigned) { return in.get_bit(); }, guess);
  reader = in;
  const uint16_t symbol = model->symbolAt[rank];
  after_adaptive(model, rank, CxSide::decoder);
  return symbol;
}

}  // namespace

void CX_MODEL_INIT(CxModel* model, uint16_t limit) {
  model->total = CX_SYMBOLS;
  for (unsigned r = 0; r < CX_SYMBOLS; ++r) {
    model->counts[r] = 1;
    model->rankOf[r] = static_cast<uint16_t>(r);
    model->symbolAt[r] = static_cast<uint16_t>(r);
    model->tails()[r] = static_cast<uint16_t>(CX_SYMBOLS - r);
  }
  model->limit = limit;
  model->codedCount = 0;
  model->adaptive = 1;
  model->set_tails_behind(false);
}

void CX_MODEL_HALVE(CxModel* model, uint16_t extra) {
  uint16_t* tail = model->tails();
  unsigned sum = 0;
  for (unsigned r = CX_SYMBOLS; r-- > 0;) {
    const uint16_t c = static_cast<uint16_t>((model->counts[r] + 1u) / 2u);
    model->counts[r] = c;
    sum += c;
    tail[r] = static_cast<uint16_t>(sum);
  }
  // The update that asks for the extra adds it to the tails itself.
  model->total = static_cast<uint16_t>(sum + extra);
  model->set_tails_behind(false);
}

void CX_MODEL_UPDATE(CxModel* model, uint16_t rank) {
  const unsigned t = rank;
  model->total = static_cast<uint16_t>(model->total + CX_UPDATE_STEP);
  if (model->total > CX_TOTAL_MAX) CX_MODEL_HALVE(model, CX_UPDATE_STEP);
  const uint16_t old = model->counts[t];
  const uint16_t c = static_cast<uint16_t>(old + CX_UPDATE_STEP);
  model->counts[t] = c;
  // One backward pass moves every passed entry up a rank; a moved rank takes
  // the tail of the rank below it less the coded symbol's old count.
  const uint16_t symbol = model->symbolAt[t];
  uint16_t* tail = model->tails();
  unsigned p = t;
  while (p > 0 && model->counts[p - 1] < c) {
    const uint16_t moved = model->symbolAt[p - 1];
    model->counts[p] = model->counts[p - 1];
    model->symbolAt[p] = moved;
    model->rankOf[moved] = static_cast<uint16_t>(p);
    tail[p] = static_cast<uint16_t>(tail[p - 1] - old);
    --p;
  }
  model->counts[p] = c;
  model->symbolAt[p] = symbol;
  model->rankOf[symbol] = static_cast<uint16_t>(p);
  add_to_tails(tail, p + 1, CX_UPDATE_STEP);
}

void CX_RANK_BUMP(CxModel* model, uint16_t rank) {
  const unsigned r = rank;
  const uint16_t c = static_cast<uint16_t>(model->counts[r] + 1u);
  model->counts[r] = c;
  model->total = static_cast<uint16_t>(model->total + 1u);
  const unsigned p = climb_to(model, r, c);
  model->set_tails_behind(true);
  if (p == r) return;
  const uint16_t sp = model->symbolAt[p], sr = model->symbolAt[r];
  model->counts[r] = model->counts[p];
  model->counts[p] = c;
  model->symbolAt[p] = sr;
  model->symbolAt[r] = sp;
  model->rankOf[sr] = static_cast<uint16_t>(p);
  model->rankOf[sp] = static_cast<uint16_t>(r);
}

// Halving and building again is a guard that real blocks do not seem to
// reach: every search so far found that a split tree with an internal node at
// depth d needs counts summing to 2^d + 1 or more, which for depth 16 is more
// than `total` can hold.
void CX_MODEL_FREEZE(CxModel* model, CxSide side) {
  ensure_tails(model);
  for (;;) {
    FreezeBuild build(model);
    unsigned root = 0;
    if (side == CxSide::encoder)
      build.encode(0, CX_SYMBOLS, 0, 0);
    else
      root = build.decode(0, CX_SYMBOLS, 0);
    if (!build.failed) {
      // The tables take the place of the tails, the ranks and the flag
      // (the table above CxModel).
      std::memcpy(model->left, build.out_left, sizeof model->left);
      std::memcpy(model->rankOf, build.out_right, sizeof model->rankOf);
      if (side == CxSide::decoder) model->root = static_cast<uint16_t>(root);
      return;
    }
    CX_MODEL_HALVE(model, 0);
  }
}

void CX_MODEL_ENCODE(CxModel* model, uint16_t symbol, CxBitWriter& writer) {
  if (!model->adaptive) {
    writer.put(model->code(symbol), model->code_length(symbol));
    return;
  }
  ensure_tails(model);
  const unsigned t = model->rankOf[symbol];
  uint32_t pending = 0;
  unsigned pending_bits = 0;
  const unsigned rank = adaptive_walk(
      model,
      [&](unsigned k) {
        const unsigned bit = t >= k;
        pending |= bit << pending_bits;
        if (++pending_bits == 24) {
          writer.put(pending, 24);
          pending = 0;
          pending_bits = 0;
        }
        return bit;
      },
      nullptr);
  writer.put(pending, pending_bits);
  after_adaptive(model, rank, CxSide::encoder);
}

uint16_t CX_MODEL_DECODE(CxModel* model, CxBitReader& reader) {
  return decode_symbol(model, reader, nullptr);
}

void CxSplitGuess::clear() {
  whole = 1;
  for (unsigned k = 0; k < CX_SYMBOLS; ++k) lower[k] = upper[k] = 1;
}

uint16_t cx_model_decode_guided(CxModel* model, CxBitReader& reader, CxSplitGuess& guess) {
  return decode_symbol(model, reader, &guess);
}
