// The numbers of the block format, named once. The encoder, the decoder, the
// model and the match finder must agree on every one of them: a block written
// with one value and read with another decodes to something else without any
// error, so the code takes each of them from here.
//
// What they mean is docs/format.md's: "The block header" and "Method
// numbers", the tokens of methods 4 and 5 and of 6 and 7, "The split-code
// model" and "The work area".
#ifndef BREVIA_CODEC_FORMAT_H
#define BREVIA_CODEC_FORMAT_H

#include <cstdint>

enum : uint16_t {
  // Methods, byte 0 AND CX_METHOD_MASK, in CX_METHOD_BITS bits.
  CX_METHOD_BITS = 3,
  CX_METHOD_MASK = 7,
  CX_METHOD_PIXELS = 3,        // the pixel coder (cx.h: CX_COMPRESS_PIXELS), a header of its own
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

// Methods by what they are. A block's method is the low CX_METHOD_BITS bits
// of its first byte. Method 0 can never be a block method: in a packed stream
// a frame whose first byte is 0x00 (CX_STORED_MARKER) holds its block stored,
// unchanged, and must not read as a block. Methods 1 to 3 are free; a new
// method takes one of them and a row in kCxMethodModels, and is supported
// once the decoder knows it.
enum : uint8_t { CX_STORED_MARKER = 0x00 };

constexpr unsigned cx_method_of(uint8_t first_byte) { return first_byte & CX_METHOD_MASK; }

// The methods CX_DECOMPRESS decodes.
constexpr bool cx_method_supported(unsigned method) {
  return method >= CX_METHOD_PLAIN && method <= CX_METHOD_THREE_MODELS;
}

// Models each method uses, from the start of the work area: none for method 4,
// model 1 (as a rank list) for 5, models 1 and 2 for 6, all three for 7.
inline constexpr uint8_t kCxMethodModels[CX_METHOD_MASK + 1] = {0, 0, 0, 0, 0, 1, 2, 3};
constexpr unsigned cx_method_models(unsigned method) { return kCxMethodModels[method]; }

// Whether a method writes its tokens as flagged gamma codes (4 and 5) rather
// than as model 1's symbols, and its literal bytes through model 3 (7 only).
constexpr bool cx_method_gamma_tokens(unsigned method) {
  return method == CX_METHOD_PLAIN || method == CX_METHOD_RANK_LIST;
}
constexpr bool cx_method_literal_model(unsigned method) { return method == CX_METHOD_THREE_MODELS; }

// A frame of a packed stream, by its first byte: a stored block, or a
// compressed block of a method the decoder knows. Anything else is damage.
constexpr bool cx_is_stored_frame(uint8_t first_byte) { return first_byte == CX_STORED_MARKER; }
constexpr bool cx_is_compressed_frame(uint8_t first_byte) {
  return cx_method_supported(cx_method_of(first_byte));
}

// A method-3 block, which only CX_DECOMPRESS_ANY decodes.
constexpr bool cx_is_pixel_frame(uint8_t first_byte) {
  return cx_method_of(first_byte) == CX_METHOD_PIXELS;
}

static_assert(!cx_method_supported(cx_method_of(CX_STORED_MARKER)),
              "a stored frame never reads as a block");

#endif
