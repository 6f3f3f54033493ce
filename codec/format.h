// The numbers of the block format, named once. The encoder, the decoder, the
// model and the match finder must agree on every one of them: a block written
// with one value and read with another decodes to something else without any
// error, so the code takes each of them from here.
//
// Header: bits 0 to 2 of byte 0 hold the method, 4 plus the number of models
// the block uses; the first token starts at bit 3.
//
// Symbols: every model codes an alphabet of 257 symbols. In methods 6 and 7
// model 1 codes the token: 0 to 254 a match of that many bytes plus 2, 255 a
// literal, 256 the end code. In methods 4 and 5 the length symbol (L - 2, 0
// to 255) or 256 for the end code is written as a gamma value, directly (4)
// or as its rank in model 1 (5).
//
// Work area: models 1, 2 and 3 lie one after another from its start, one
// record each; the encoder's match finder follows the models its method uses.
#ifndef BREVIA_CODEC_FORMAT_H
#define BREVIA_CODEC_FORMAT_H

#include <cstdint>

enum : uint16_t {
  // Methods, byte 0 AND CX_METHOD_MASK, in CX_METHOD_BITS bits.
  CX_METHOD_BITS = 3,
  CX_METHOD_MASK = 7,
  CX_METHOD_PLAIN = 4,         // no model: gamma codes and plain bytes
  CX_METHOD_RANK_LIST = 5,     // model 1 as a rank list of the length symbols
  CX_METHOD_TWO_MODELS = 6,    // model 1 tokens, model 2 distance high bytes
  CX_METHOD_THREE_MODELS = 7,  // and model 3 literal bytes

  // Symbols.
  CX_SYMBOLS = 257,             // alphabet of every model: 0 to 256
  CX_END_SYMBOL = 256,          // ends the block, in every method
  CX_LITERAL_SYMBOL = 255,      // methods 6 and 7: model 1's literal escape
  CX_MIN_MATCH = 2,             // a match symbol is its length less this
  CX_MAX_MATCH = 256,           // longest match of methods 6 and 7 (symbol 254), and
                                // so the longest the encoder writes in any method
  CX_SHORT_MAX_DISTANCE = 255,  // a 2-byte match has only the low distance byte

  // Models: where each lies in the work area, and how many symbols update it
  // before it freezes.
  CX_TOKEN_MODEL = 0,    // model 1
  CX_HIGH_MODEL = 1,     // model 2
  CX_LITERAL_MODEL = 2,  // model 3
  CX_TOKEN_LIMIT = 3000,
  CX_HIGH_LIMIT = 5000,
  CX_LITERAL_LIMIT = 3000,
  CX_MODEL_BYTES = 2066,  // one record: 1033 16-bit words
  CX_UPDATE_STEP = 32,    // what an adaptive symbol adds to its count
  CX_TOTAL_MAX = 65501,   // an update that would pass this halves first
  CX_MAX_CODE_BITS = 16,  // longest frozen code

  // Work-area sizes in bytes.
  CX_DECODE_WORK_MIN = 7168,   // room for three models
  CX_ENCODE_WORK_MIN = 18432,  // the encoder admits this range, which leaves
  CX_ENCODE_WORK_MAX = 65500,  // its match finder a ring slot at every level
};

static_assert(CX_DECODE_WORK_MIN >= 3 * CX_MODEL_BYTES, "the decoder's work area holds 3 models");
static_assert(CX_MAX_MATCH == CX_LITERAL_SYMBOL - 1 + CX_MIN_MATCH, "the longest match symbol");
static_assert(CX_LITERAL_SYMBOL + 1 == CX_END_SYMBOL && CX_END_SYMBOL + 1 == CX_SYMBOLS,
              "the escape symbols close the alphabet");

// Models a method uses: 0 for method 4 to 3 for method 7.
constexpr unsigned cx_method_models(unsigned method) { return method - CX_METHOD_PLAIN; }

#endif
