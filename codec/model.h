// The adaptive split-code model: codes symbols 0 to 256 of one block, in step
// between the encoder and the decoder with no side information. The code
// itself (the division rule, the update, the freeze into fixed codes of at
// most 16 bits, the rank bump of method 5) is docs/format.md's "The
// split-code model".
//
// The record has a fixed layout of 1033 16-bit words, because the work-area
// arithmetic of the codec counts on its size. Models lie in the caller's work
// area, which must be 2-byte aligned; use cx_model_at to place them.
#ifndef BREVIA_CODEC_MODEL_H
#define BREVIA_CODEC_MODEL_H

#include <cstddef>
#include <cstdint>

#include "bitstream.h"
#include "format.h"

// Decode tree values: internal nodes are split ranks 1 to 256; a value of
// CX_LEAF or more is the leaf of symbol value - CX_LEAF.
enum : uint16_t { CX_LEAF = CX_SYMBOLS };

// The record. Three fields change meaning at the freeze, when what they held
// is no longer needed; read them through the accessor named for the meaning
// of the phase at hand, which costs nothing and keeps the layout.
//
//   field    adaptive                 frozen encoder    frozen decoder
//   rankOf   rank of each symbol      code()            right_child()
//   left     tails()                  code_length()      left_child()
//   root     tails_behind()            (unused)          tree_root()
struct CxModel {
  uint16_t total;                 // sum of all counts
  uint16_t counts[CX_SYMBOLS];    // count of the symbol at each rank, never rising
  uint16_t rankOf[CX_SYMBOLS];    // see the table above
  uint16_t symbolAt[CX_SYMBOLS];  // symbol at each rank
  uint16_t limit;                 // symbols that update the model
  uint16_t codedCount;            // symbols coded in the adaptive phase
  uint16_t adaptive;              // 1 until the freeze, then 0
  uint16_t root;                  // see the table above
  uint16_t left[CX_SYMBOLS];      // see the table above

  // Adaptive: the tail sums of the counts, tails()[r] = counts[r] + ... +
  // counts[256], a cache that the layout leaves room for; and whether rank
  // bumps have left them behind the counts.
  uint16_t* tails() { return left; }
  const uint16_t* tails() const { return left; }
  bool tails_behind() const { return root != 0; }
  void set_tails_behind(bool behind) { root = behind ? 1 : 0; }

  // Frozen encoder: the code of each symbol, bit d the branch at depth d,
  // and its length in bits.
  uint16_t code(unsigned symbol) const { return rankOf[symbol]; }
  uint16_t code_length(unsigned symbol) const { return left[symbol]; }

  // Frozen decoder: the decode tree, its internal nodes named by split rank.
  uint16_t tree_root() const { return root; }
  uint16_t left_child(unsigned node) const { return left[node]; }
  uint16_t right_child(unsigned node) const { return rankOf[node]; }
  uint16_t child(unsigned node, unsigned bit) const { return bit ? rankOf[node] : left[node]; }
};
static_assert(sizeof(CxModel) == CX_MODEL_BYTES, "the model record is 1033 words");
static_assert(offsetof(CxModel, left) == 2 * 776, "model fields in their order");

// The frozen decoder's walk from a tree node down to a leaf, one bit per
// step (0 to the left child); returns the leaf's symbol.
inline uint16_t cx_tree_walk(const CxModel* model, unsigned node, CxBitReader& reader) {
  while (node < CX_LEAF) node = model->child(node, reader.get_bit());
  return static_cast<uint16_t>(node - CX_LEAF);
}

// The model at index 0, 1 or 2 of a work area (2-byte aligned).
inline CxModel* cx_model_at(uint8_t* work, unsigned index) {
  return reinterpret_cast<CxModel*>(work + static_cast<size_t>(CX_MODEL_BYTES) * index);
}

// Fresh model: every count 1, total 257, ranks in symbol order.
void CX_MODEL_INIT(CxModel* model, uint16_t limit);

// Writes the code of symbol (0 to 256) and does the model's bookkeeping.
void CX_MODEL_ENCODE(CxModel* model, uint16_t symbol, CxBitWriter& writer);

// Reads one code and does the same bookkeeping; returns the symbol (0 to 256).
uint16_t CX_MODEL_DECODE(CxModel* model, CxBitReader& reader);

// Rank-list step of method 5: adds 1 to the count at rank (0 to 256) and
// swaps it to the front of its run of equal counts. Never rescales.
void CX_RANK_BUMP(CxModel* model, uint16_t rank);

// A decoder's guesses at the split ranks of the current code tree, kept
// beside the record (which has no room for them): the split of the whole
// alphabet, and for each split rank k the splits of its lower and upper
// parts. An update changes only the divisions of the runs around the ranks it
// touched, so most guesses stay right. A guess is checked against the counts
// before it is used, which takes two tails instead of a search, so a wrong
// one costs only the search it would have needed anyway. Holds no model
// state: any values from 1 to 256 give the same symbols.
struct CxSplitGuess {
  uint16_t whole;
  uint16_t lower[CX_SYMBOLS];
  uint16_t upper[CX_SYMBOLS];
  void clear();
};

// CX_MODEL_DECODE with split guesses beside the model: the same symbols,
// bits and record, found faster while the model adapts.
uint16_t cx_model_decode_guided(CxModel* model, CxBitReader& reader, CxSplitGuess& guess);

// The model's own steps, called by encode and decode; declared for tests.
void CX_MODEL_UPDATE(CxModel* model, uint16_t rank);
void CX_MODEL_HALVE(CxModel* model, uint16_t extra);
enum class CxSide { encoder, decoder };
void CX_MODEL_FREEZE(CxModel* model, CxSide side);

#endif
