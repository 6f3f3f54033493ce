// The adaptive split-code model (see model.h for the code itself).
//
// Speed. A straightforward coder walks the counts of the current run for every
// bit, so a symbol costs up to 257 additions, and an update shifts the rank
// list one entry at a time. Here the adaptive phase keeps the running sums of
// the counts in `left` (free until the freeze): left[r] is the sum of the
// counts at ranks below r, and `total` plays the part of left[257]. A run is
// then the ranks [a, hi), its sum left[hi] - left[a], and the split rank of
// the division rule is the first rank k > a whose running sum reaches
// left[a] + S / 2: a binary search, because the sums rise strictly (every
// count is at least 1). An update changes the sums only above the coded
// symbol's new rank: ranks passed by the symbol take the sum of the rank
// below plus its new count, ranks above its old rank gain 32. Both are short
// straight loops. The bits and the record's fields are exactly those of the
// linear walk; the tests hold a linear reference and compare the two.
#include "model.h"

#include <cstring>

namespace {

// The division rule on the run [a, hi) (two ranks or more): the smallest rank
// k > a whose running sum is at least target = left[a] + S / 2. The counts
// never rise with the rank, so k < hi; the clamp only keeps a damaged record
// inside the arrays.
inline unsigned splitRank(const CxModel* m, unsigned a, unsigned hi, unsigned target) {
  const uint16_t* sums = m->left;
  unsigned lo = a + 1;
  unsigned n = hi - lo;  // candidates lo .. hi - 1, all inside left[]
  const uint16_t* base = sums + lo;
  while (n > 1) {
    const unsigned half = n / 2;
    base = base[half - 1] < target ? base + half : base;
    n -= half;
  }
  unsigned k = static_cast<unsigned>(base - sums) + (*base < target);
  return k < hi ? k : hi - 1;
}

// The freeze's recursion over runs. Works on a copy of the running sums, so
// that the record's `left` can receive the results.
struct FreezeBuild {
  const CxModel* m;
  uint16_t sums[CX_SYMBOLS + 1];
  uint16_t outLeft[CX_SYMBOLS];   // encoder: code lengths; decoder: left children
  uint16_t outRight[CX_SYMBOLS];  // encoder: codes; decoder: right children
  bool failed;

  explicit FreezeBuild(const CxModel* model) : m(model), failed(false) {
    std::memcpy(sums, m->left, sizeof m->left);
    sums[CX_SYMBOLS] = m->total;
    std::memcpy(outLeft, m->left, sizeof outLeft);
    std::memcpy(outRight, m->rankOf, sizeof outRight);
  }

  unsigned split(unsigned a, unsigned hi) const {
    const unsigned target = sums[a] + (sums[hi] - sums[a]) / 2u;
    unsigned lo = a + 1, n = hi - lo;
    const uint16_t* base = sums + lo;
    while (n > 1) {
      const unsigned half = n / 2;
      base = base[half - 1] < target ? base + half : base;
      n -= half;
    }
    const unsigned k = static_cast<unsigned>(base - sums) + (*base < target);
    return k < hi ? k : hi - 1;
  }

  void encode(unsigned a, unsigned hi, unsigned depth, unsigned code) {
    if (failed) return;
    if (hi - a == 1) {
      const unsigned symbol = m->symbolAt[a];
      outRight[symbol] = static_cast<uint16_t>(code);
      outLeft[symbol] = static_cast<uint16_t>(depth);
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
    outLeft[k] = static_cast<uint16_t>(decode(a, k, depth + 1));
    outRight[k] = static_cast<uint16_t>(decode(k, hi, depth + 1));
    return k;
  }
};

// The adaptive walk shared by both sides: `next(k)` gives the branch at split
// rank k (1 for the upper part). Returns the rank of the coded symbol.
template <class Branch>
inline unsigned adaptiveWalk(const CxModel* m, Branch next) {
  unsigned a = 0, hi = CX_SYMBOLS;
  unsigned base = 0, top = m->total;
  do {
    const unsigned k = splitRank(m, a, hi, base + (top - base) / 2u);
    const unsigned sumK = m->left[k];
    if (next(k)) {
      a = k;
      base = sumK;
    } else {
      hi = k;
      top = sumK;
    }
  } while (hi - a > 1);
  return a;
}

// Bookkeeping after an adaptive symbol at rank t.
inline void afterAdaptive(CxModel* m, unsigned t, CxSide side) {
  const uint16_t c = m->codedCount;
  m->codedCount = static_cast<uint16_t>(c + 1);
  if (c < m->limit) {
    CX_MODEL_UPDATE(m, static_cast<uint16_t>(t));
  } else {
    CX_MODEL_FREEZE(m, side);
    m->adaptive = 0;
  }
}

}  // namespace

void CX_MODEL_INIT(CxModel* model, uint16_t limit) {
  model->total = CX_SYMBOLS;
  for (unsigned r = 0; r < CX_SYMBOLS; ++r) {
    model->counts[r] = 1;
    model->rankOf[r] = static_cast<uint16_t>(r);
    model->symbolAt[r] = static_cast<uint16_t>(r);
    model->left[r] = static_cast<uint16_t>(r);
  }
  model->limit = limit;
  model->codedCount = 0;
  model->adaptive = 1;
  model->root = 0;
}

void CX_MODEL_HALVE(CxModel* model, uint16_t extra) {
  unsigned sum = 0;
  for (unsigned r = 0; r < CX_SYMBOLS; ++r) {
    const uint16_t c = static_cast<uint16_t>((model->counts[r] + 1u) / 2u);
    model->counts[r] = c;
    model->left[r] = static_cast<uint16_t>(sum);
    sum += c;
  }
  model->total = static_cast<uint16_t>(sum + extra);
}

void CX_MODEL_UPDATE(CxModel* model, uint16_t rank) {
  const unsigned t = rank;
  model->total = static_cast<uint16_t>(model->total + 32u);
  if (model->total > CX_TOTAL_MAX) CX_MODEL_HALVE(model, 32);
  const uint16_t c = static_cast<uint16_t>(model->counts[t] + 32u);
  model->counts[t] = c;
  for (unsigned r = t + 1; r < CX_SYMBOLS; ++r) model->left[r] = static_cast<uint16_t>(model->left[r] + 32u);

  unsigned p = t;
  while (p > 0 && model->counts[p - 1] < c) --p;
  if (p == t) return;

  const uint16_t symbol = model->symbolAt[t];
  const unsigned moved = t - p;
  std::memmove(model->counts + p + 1, model->counts + p, moved * sizeof(uint16_t));
  std::memmove(model->symbolAt + p + 1, model->symbolAt + p, moved * sizeof(uint16_t));
  for (unsigned r = t; r > p; --r) model->left[r] = static_cast<uint16_t>(model->left[r - 1] + c);
  for (unsigned r = p + 1; r <= t; ++r) model->rankOf[model->symbolAt[r]] = static_cast<uint16_t>(r);
  model->counts[p] = c;
  model->symbolAt[p] = symbol;
  model->rankOf[symbol] = static_cast<uint16_t>(p);
}

void CX_RANK_BUMP(CxModel* model, uint16_t rank) {
  const unsigned r = rank;
  const uint16_t c = static_cast<uint16_t>(model->counts[r] + 1u);
  model->counts[r] = c;
  model->total = static_cast<uint16_t>(model->total + 1u);
  unsigned p = r;
  while (p > 0 && model->counts[p - 1] < c) --p;
  // The count at rank p (p's old count was c - 1 when p < r) grows by one.
  for (unsigned j = p + 1; j < CX_SYMBOLS; ++j) model->left[j] = static_cast<uint16_t>(model->left[j] + 1u);
  if (p == r) return;
  const uint16_t sp = model->symbolAt[p], sr = model->symbolAt[r];
  model->counts[r] = model->counts[p];
  model->counts[p] = c;
  model->symbolAt[p] = sr;
  model->symbolAt[r] = sp;
  model->rankOf[sr] = static_cast<uint16_t>(p);
  model->rankOf[sp] = static_cast<uint16_t>(r);
}

void CX_MODEL_FREEZE(CxModel* model, CxSide side) {
  for (;;) {
    FreezeBuild build(model);
    unsigned root = 0;
    if (side == CxSide::encoder)
      build.encode(0, CX_SYMBOLS, 0, 0);
    else
      root = build.decode(0, CX_SYMBOLS, 0);
    if (!build.failed) {
      std::memcpy(model->left, build.outLeft, sizeof model->left);
      std::memcpy(model->rankOf, build.outRight, sizeof model->rankOf);
      if (side == CxSide::decoder) model->root = static_cast<uint16_t>(root);
      return;
    }
    CX_MODEL_HALVE(model, 0);
  }
}

void CX_MODEL_ENCODE(CxModel* model, uint16_t symbol, CxBitWriter& writer) {
  if (!model->adaptive) {
    writer.put(model->rankOf[symbol], model->left[symbol]);
    return;
  }
  const unsigned t = model->rankOf[symbol];
  uint32_t pending = 0;
  unsigned pendingBits = 0;
  const unsigned rank = adaptiveWalk(model, [&](unsigned k) {
    const unsigned bit = t >= k;
    pending |= bit << pendingBits;
    if (++pendingBits == 24) {
      writer.put(pending, 24);
      pending = 0;
      pendingBits = 0;
    }
    return bit;
  });
  writer.put(pending, pendingBits);
  afterAdaptive(model, rank, CxSide::encoder);
}

uint16_t CX_MODEL_DECODE(CxModel* model, CxBitReader& reader) {
  if (!model->adaptive) {
    unsigned node = model->root;
    while (node < CX_LEAF) node = reader.getBit() ? model->rankOf[node] : model->left[node];
    return static_cast<uint16_t>(node - CX_LEAF);
  }
  const unsigned rank = adaptiveWalk(model, [&](unsigned) { return reader.getBit(); });
  const uint16_t symbol = model->symbolAt[rank];
  afterAdaptive(model, rank, CxSide::decoder);
  return symbol;
}
