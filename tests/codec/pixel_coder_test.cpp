// Method 3: the pinned example of the block format, the coder against the
// plain decoder written from the document, and the decoder's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "codec/pixel_paths.h"
#include "pixel_reference.h"
#include "plica/geometry.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The work area, 8-byte aligned and reused by every call in a test.
struct Work {
  // The elements are uint64_t so that the area starts 8-byte aligned. new without an initialiser
  // leaves them unset, and later calls find whatever the previous call left, so no result may
  // depend on what the area held before.
  std::unique_ptr<uint64_t[]> words{new uint64_t[CX_PIXEL_WORK_SIZE / 8]};
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
};

// The round trips run once for each of these. The value 3 is used below as an unknown profile,
// which the coder and both decoders must refuse.
const uint16_t kProfiles[] = {CX_PROFILE_MID, CX_PROFILE_WIDE, CX_PROFILE_REPEAT};

// By default in the profile plica's mode m writes.
Bytes compress(Work& work, const Bytes& source, const std::vector<cx_segment>& segments,
               uint16_t profile = CX_PROFILE_REPEAT, uint16_t capacity = CX_MAX_BLOCK) {
  Bytes block(capacity);
  const uint16_t L = CX_COMPRESS_PIXELS(
      profile, block.data(), capacity, source.data(), static_cast<uint16_t>(source.size()),
      segments.data(), static_cast<uint16_t>(segments.size()), work.data(), CX_PIXEL_WORK_SIZE);
  EXPECT_FALSE(cx_is_error(L)) << cx_signed(L);
  // An error code must not be taken for a length, so a failed call gives an empty block, which
  // expect_round_trip then stops on. The check above is an EXPECT because gtest's fatal ASSERT
  // macros need a function that returns void.
  block.resize(cx_is_error(L) ? 0 : L);
  return block;
}

// Returns the decoder's raw result, so a caller can compare it with a length or with an error
// code. After an error, out is empty.
uint16_t decompress(Work& work, const Bytes& block, Bytes& out, uint16_t capacity = 63000) {
  // assign overwrites the whole buffer even when out is reused. A byte the decoder counts but does
  // not write therefore shows up as 0xEE instead of passing as a zero or as a leftover of an
  // earlier call.
  out.assign(capacity, 0xEE);
  const uint16_t n =
      CX_DECOMPRESS_ANY(out.data(), capacity, block.data(), static_cast<uint16_t>(block.size()),
                        work.data(), CX_PIXEL_WORK_SIZE);
  out.resize(cx_is_error(n) ? 0 : n);
  return n;
}

// The codec's builds of the coder that this processor runs: the baseline
// always, AVX2 where the processor has it.
std::vector<cx::PixelPath> runnable_paths() {
  std::vector<cx::PixelPath> paths;
  // The baseline is asked for first, so it heads the list. Without AVX2 the callers' loops just
  // have fewer paths to go through and do not fail.
  for (cx::PixelPath path : {cx::PixelPath::baseline, cx::PixelPath::avx2})
    if (cx::pixel_path_runs(path)) paths.push_back(path);
  return paths;
}

// Every runnable path writes block from source, and reads it back.
void expect_every_path_agrees(Work& work, const Bytes& block, const Bytes& source,
                              const std::vector<cx_segment>& segments, uint16_t profile) {
  // The block comes from the public entry point, and each path must produce the same bytes, not
  // merely a block that decodes. A fatal ASSERT in here leaves this function only; the calling
  // test carries on.
  for (cx::PixelPath path : runnable_paths()) {
    SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
    Bytes written(CX_MAX_BLOCK);
    const uint16_t L = cx::compress_pixels_on(
        path, profile, written.data(), CX_MAX_BLOCK, source.data(),
        static_cast<uint16_t>(source.size()), segments.data(),
        static_cast<uint16_t>(segments.size()), work.data(), CX_PIXEL_WORK_SIZE);
    ASSERT_FALSE(cx_is_error(L)) << cx_signed(L);
    written.resize(L);
    EXPECT_TRUE(written == block);
    // The capacity of 63000 also limits the sources a test may use: a longer one could not be read
    // back here.
    Bytes read(63000, 0xEE);
    const uint16_t n = cx::decompress_pixels_on(path, read.data(), 63000, block.data(),
                                                static_cast<uint16_t>(block.size()), work.data(),
                                                CX_PIXEL_WORK_SIZE);
    ASSERT_EQ(n, source.size());
    read.resize(n);
    EXPECT_TRUE(read == source);
  }
}

// Both decoders give the source back from the block the coder wrote in
// profile, and the block names the profile.
void expect_round_trip(Work& work, const std::string& name, const Bytes& source,
                       const std::vector<cx_segment>& segments, uint16_t profile) {
  SCOPED_TRACE("profile " + std::to_string(profile));
  const Bytes block = compress(work, source, segments, profile);
  expect_every_path_agrees(work, block, source, segments, profile);
  ASSERT_FALSE(block.empty()) << name;
  // A block longer than its source is the stored form, whose first byte is 0xFB. Its upper five
  // bits are 31 and name no profile, so the profile is compared only for blocks that did not grow.
  if (block.size() <= source.size()) {
    EXPECT_EQ(block[0] >> 3, profile) << name;
  }
  // The low three bits hold the method. They are 3 in both forms: 0xFB is 11111 011 in binary.
  EXPECT_EQ(block[0] & 7, 3) << name;
  Bytes fast;
  EXPECT_EQ(decompress(work, block, fast), source.size()) << name;
  EXPECT_TRUE(fast == source) << name;
  // The reference decoder shares the block but not the work area, and it reports damage as an
  // empty optional. Checking it next to the codec's decoder catches a mistake that coder and
  // decoder have in common.
  const auto plain = reference_decode(block.data(), block.size(), 63000);
  ASSERT_TRUE(plain.has_value()) << name << ": the document's decoder calls the block damaged";
  EXPECT_TRUE(*plain == source) << name;
}

// The same in every profile.
void expect_round_trip(Work& work, const std::string& name, const Bytes& source,
                       const std::vector<cx_segment>& segments) {
  for (uint16_t profile : kProfiles) expect_round_trip(work, name, source, segments, profile);
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Rows of width pixels below 2^k and stride - width padding bytes (7s,
// which a real BMP never has), shaped like a dithered picture.
Bytes rows(unsigned width, unsigned stride, unsigned height, unsigned k, unsigned seed) {
  Bytes out;
  // The generator is seeded by the caller and uses wrapping 32-bit arithmetic, so the same
  // arguments give the same bytes on every run.
  uint32_t state = seed * 2654435761u + 1;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < stride; ++x) {
      state = state * 1103515245u + 12345u;
      // The value rises by one every 5 columns and every 3 rows, with noise of 0 to 2 on top. The
      // noise is taken from bit 16 upwards because the low bits of such a generator repeat after
      // short periods.
      const unsigned smooth = (x / 5 + y / 3) + ((state >> 16) % 3);
      // Both kinds of byte are reduced modulo 2^k, so padding stays in the pixels' range too: with
      // k = 1 it is 7 % 2 = 1, and from k = 3 on it is 7.
      out.push_back(static_cast<uint8_t>(x < width ? smooth % (1u << k) : 7 % (1u << k)));
    }
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::string kGolden = BREVIA_CODEC_GOLDEN "/method3/pixels_6x6";

TEST(PixelCoder, TheDocumentsWorkedExamplesAreWrittenAndReadByteForByte) {
  struct Case {
    std::string file, source_file;
    uint16_t profile;
    size_t length;
  };
  // The lengths leave out the two bytes that precede the block in each file. The first two cases
  // code the same source in different profiles; the third has a source of its own.
  const Case cases[] = {{kGolden, kGolden + ".source", CX_PROFILE_MID, 27},
                        {kGolden + "_wide", kGolden + ".source", CX_PROFILE_WIDE, 26},
                        {kGolden + "_repeat", kGolden + "_repeat.source", CX_PROFILE_REPEAT, 29}};
  Work work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes source = bytes_of(ReadFile(c.source_file));
    // The 52 bytes are the two segments used below: 4 plain bytes, then 48 bytes that make 6 rows
    // of 8, each with 6 pixels and 2 bytes of padding.
    ASSERT_EQ(source.size(), 52u);
    const Bytes file = bytes_of(ReadFile(c.file));
    ASSERT_EQ(file.size(), 2u + c.length);
    const Bytes block(file.begin() + 2, file.end());
    EXPECT_EQ(block[0] >> 3, c.profile);
    EXPECT_TRUE(compress(work, source, {{4, 0, 0, 0}, {48, 8, 6, 0}}, c.profile) == block);
    Bytes out;
    // The file's first two bytes, low byte first, serve as the output capacity, so they must
    // amount to at least 52 for the block to decode.
    EXPECT_EQ(decompress(work, block, out, static_cast<uint16_t>(file[0] | file[1] << 8)), 52u);
    EXPECT_TRUE(out == source);
    EXPECT_TRUE(reference_decode(block.data(), block.size(), 63000) == source);
    expect_every_path_agrees(work, block, source, {{4, 0, 0, 0}, {48, 8, 6, 0}}, c.profile);
  }
  // The skip comes last, after the baseline has met all the examples, so that the report shows
  // that AVX2 was not exercised.
  if (!cx::pixel_path_runs(cx::PixelPath::avx2))
    GTEST_SKIP() << "no AVX2 here: only the baseline path met the examples";
}

TEST(PixelCoder, TheLzDecoderOfVersionOneRefusesMethodThreeAsUnsupported) {
  // This is what makes an older plica answer "3" for a --max file.
  const Bytes file = bytes_of(ReadFile(kGolden)), repeats = bytes_of(ReadFile(kGolden + "_repeat"));
  // These checks guard the begin() + 2 below, which would run past the end of an empty or one-byte
  // file.
  ASSERT_GT(file.size(), 2u);
  ASSERT_GT(repeats.size(), 2u);
  const Bytes coded(file.begin() + 2, file.end()),
      coded_repeats(repeats.begin() + 2, repeats.end());
  // A hand-made stored block: the method byte, then three bytes as they are. The refusal must
  // cover this form as well as the coded one.
  const Bytes stored = {0xFB, 'a', 'b', 'c'};
  Bytes out(63000), lz_work(7168);
  for (const Bytes& block : {coded, coded_repeats, stored})
    EXPECT_EQ(CX_DECOMPRESS(out.data(), 63000, block.data(), static_cast<uint16_t>(block.size()),
                            lz_work.data(), 7168),
              CX_UNSUPPORTED);
}

TEST(PixelCoder, MadeBlocksRestoreThroughBothDecoders) {
  Work work;
  // The length 33 is given because the text holds a zero byte; without it the string would end
  // after the first 11 characters.
  const Bytes header = bytes_of(std::string("\x59 a comment\0BM header and palette", 33));
  struct Case {
    const char* name;
    Bytes source;
    std::vector<cx_segment> segments;
  };
  const Bytes two_colours = rows(61, 64, 40, 1, 1);
  const Bytes sixteen = rows(250, 252, 60, 4, 2);
  const Bytes five_bits = rows(99, 100, 30, 5, 3);
  const Bytes full = rows(300, 300, 200, 8, 4);  // 60000 bytes, no padding
  const Bytes narrow = rows(1, 4, 50, 8, 5);
  // A segment lists its length, stride, width and the column of its first byte. Cutting 1000 bytes
  // off rows of 252 starts at column 1000 % 252 = 244, still a pixel, while 251 is padding. The
  // last 700 bytes start at 252 - 700 % 252 = 56: 196 bytes finish that row and two whole rows
  // follow.
  const Case cases[] = {
      {"one byte", {0x42}, {{1, 0, 0, 0}}},
      {"bytes only", header, {{33, 0, 0, 0}}},
      {"one pixel", {3}, {{1, 5, 1, 4}}},
      {"header then 1-bit rows",
       joined({header, two_colours}),
       {{33, 0, 0, 0}, {static_cast<uint16_t>(two_colours.size()), 64, 61, 0}}},
      {"rows starting mid-row",
       Bytes(sixteen.begin() + 1000, sixteen.end()),
       {{static_cast<uint16_t>(sixteen.size() - 1000), 252, 250, 1000 % 252}}},
      {"rows starting in the padding",
       Bytes(sixteen.begin() + 251, sixteen.end()),
       {{static_cast<uint16_t>(sixteen.size() - 251), 252, 250, 251}}},
      {"5-bit rows", five_bits, {{3000, 100, 99, 0}}},
      {"8-bit rows without padding", full, {{60000, 300, 300, 0}}},
      {"one pixel a row", narrow, {{200, 4, 1, 0}}},
      // What a block of a whole-GIF payload holds: the end of one image's
      // rows, other bytes, and rows of another width.
      {"rows, bytes, rows",
       joined({Bytes(sixteen.end() - 700, sixteen.end()), header, five_bits}),
       {{700, 252, 250, 252 - 700 % 252}, {33, 0, 0, 0}, {3000, 100, 99, 0}}},
  };
  for (const Case& c : cases) expect_round_trip(work, c.name, c.source, c.segments);
}

TEST(PixelCoder, BlocksOfCorpusPayloadsAgreeWithTheDocumentsDecoder) {
  const std::string gifs[] = {"classic-winter-1024x768-2c-fs-87a.gif",
                              "classic-dog-533x400-16c-fs-89a.gif",
                              "classic-bridge-640x480-256c-fs-87a.gif", "pillow-hopper.gif"};
  Work work;
  for (const std::string& name : gifs) {
    const std::string bmp = BmpFromGif(std::string(BREVIA_CORPUS_DIR) + "/" + name);
    if (bmp.empty()) GTEST_SKIP() << "no corpus";
    // One byte goes in front of the BMP, and the regions and block starts below count from that
    // byte, not from the BMP's own start.
    const Bytes payload = joined({{87}, bytes_of(bmp)});
    plica::PixelRegion regions[plica::kMaxRegions];
    const size_t count = plica::payload_regions(payload.data(), payload.size(), payload.size(),
                                                regions, plica::kMaxRegions);
    ASSERT_GT(count, 0u) << name;
    // The first block, with the header and palette, and the one after it.
    for (uint64_t start = 0; start < payload.size() && start < 126000; start += 63000) {
      // The last block may be short: a payload of 100000 bytes gives blocks of 63000 and 37000.
      // The minimum is taken in 64 bits, and its result fits in 16 because it is at most 63000.
      const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(63000, payload.size() - start));
      std::vector<cx_segment> segments(plica::kMaxRegions);
      // The vector is first given room for kMaxRegions entries, since block_segments writes
      // through the raw pointer, and is then cut to the count returned.
      segments.resize(
          plica::block_segments(regions, count, start, n, segments.data(), segments.size()));
      ASSERT_FALSE(segments.empty()) << name;
      expect_round_trip(work, name + " at " + std::to_string(start),
                        Bytes(payload.begin() + start, payload.begin() + start + n), segments);
    }
  }
}

TEST(PixelCoder, WhatDoesNotShrinkIsStoredBehindTheMethodByte) {
  Work work;
  const std::string noise = RandomBytes(5000, 9);
  const Bytes source = bytes_of(noise);
  const Bytes block = compress(work, source, {{5000, 100, 100, 0}});
  // The stored form costs one byte more than the source: 1 + 5000.
  ASSERT_EQ(block.size(), 5001u);
  EXPECT_EQ(block[0], 0xFB);
  EXPECT_TRUE(Bytes(block.begin() + 1, block.end()) == source);
  Bytes out;
  EXPECT_EQ(decompress(work, block, out), 5000u);
  EXPECT_TRUE(out == source);
  // A capacity that holds neither form.
  Bytes small(4000);
  // One segment with stride 0, which marks plain bytes. The stored form needs 5001 bytes, so with
  // a capacity of 4000 the call must report an error instead of cutting the block short.
  const cx_segment whole{5000, 0, 0, 0};
  EXPECT_EQ(CX_COMPRESS_PIXELS(CX_PROFILE_MID, small.data(), 4000, source.data(), 5000, &whole, 1,
                               work.data(), CX_PIXEL_WORK_SIZE),
            CX_TOO_LONG);
}

TEST(PixelCoder, TheCoderRefusesWhatItCannotCode) {
  Work work;
  // The source really has 100 bytes, though one case claims 65001. That length must be refused
  // before the source is read.
  Bytes source(100, 1), dest(200);
  struct Case {
    const char* name;
    uint16_t profile;
    uint16_t length;
    std::vector<cx_segment> segments;
    uint32_t work_size;
    // Bytes added to the start of the work area. The case that shifts by 4 also passes a size 8
    // bytes smaller, so the range stays inside the allocation.
    size_t misalign;
    uint16_t expected;
  };
  const Case cases[] = {
      {"work too small", 0, 100, {{100, 0, 0, 0}}, CX_PIXEL_WORK_SIZE - 1, 0, CX_BAD_WORK},
      {"work misaligned", 0, 100, {{100, 0, 0, 0}}, CX_PIXEL_WORK_SIZE - 8, 4, CX_BAD_WORK},
      {"block too long", 0, 65001, {{100, 0, 0, 0}}, CX_PIXEL_WORK_SIZE, 0, CX_TOO_LONG},
      {"profile unknown", 3, 100, {{100, 0, 0, 0}}, CX_PIXEL_WORK_SIZE, 0, CX_UNSUPPORTED},
      {"no segment", 0, 100, {}, CX_PIXEL_WORK_SIZE, 0, CX_MALFORMED},
      {"lengths short of the block", 0, 100, {{99, 0, 0, 0}}, CX_PIXEL_WORK_SIZE, 0, CX_MALFORMED},
      {"an empty segment",
       0,
       100,
       {{100, 0, 0, 0}, {0, 0, 0, 0}},
       CX_PIXEL_WORK_SIZE,
       0,
       CX_MALFORMED},
      {"width 0", 0, 100, {{100, 10, 0, 0}}, CX_PIXEL_WORK_SIZE, 0, CX_MALFORMED},
      {"width above stride", 0, 100, {{100, 10, 11, 0}}, CX_PIXEL_WORK_SIZE, 0, CX_MALFORMED},
      {"column past the row", 0, 100, {{100, 10, 10, 10}}, CX_PIXEL_WORK_SIZE, 0, CX_MALFORMED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CX_COMPRESS_PIXELS(c.profile, dest.data(), 200, source.data(), c.length,
                                 c.segments.data(), static_cast<uint16_t>(c.segments.size()),
                                 work.data() + c.misalign, c.work_size),
              c.expected)
        << c.name;
}

// A coded block to damage: 1-bit and 8-bit rows after some bytes.
Bytes sample_block(Work& work, Bytes& source) {
  // The segment lengths in the next line must follow these parts: 18 characters, 40 * 20 = 800 and
  // 32 * 20 = 640. A change to one part needs the same change there.
  source = joined({bytes_of("version and header"), rows(40, 40, 20, 1, 7), rows(30, 32, 20, 8, 8)});
  return compress(work, source, {{18, 0, 0, 0}, {800, 40, 40, 0}, {640, 32, 30, 0}});
}

TEST(PixelCoder, DamagedBlocksAreRefusedByBothDecoders) {
  Work work;
  Bytes source;
  const Bytes block = sample_block(work, source);
  // The damage below patches fixed offsets of the coded form, so a stored block, or one in another
  // profile, would make those cases meaningless.
  ASSERT_EQ(block[0], 3 | CX_PROFILE_REPEAT << 3);
  ASSERT_LT(block.size(), source.size());
  // Works on a copy, so each case differs from the good block only where it says.
  auto with = [&](size_t at, uint8_t value) {
    Bytes damaged = block;
    damaged[at] = value;
    return damaged;
  };
  struct Case {
    std::string name;
    Bytes block;
    uint16_t expected;
  };
  // The offsets follow the layout: 8 bytes of header, 4 for the plain segment, 8 for each of the
  // two row segments, so coded bytes start at 28. The first row segment starts at 12, with its
  // width at 16 and its column at 18. Its stride is 40, so width 41 and column 40 are each just
  // out of range.
  std::vector<Case> cases = {
      {"profile 3", with(0, 0x1B), CX_UNSUPPORTED},
      {"n 0", with(1, 0), CX_MALFORMED},  // and the high byte 0 too, below
      {"k 0", with(5, 0), CX_MALFORMED},
      {"k 9", with(5, 9), CX_MALFORMED},
      {"no segments", with(6, 0), CX_MALFORMED},
      {"one segment more than written", with(6, 4), CX_MALFORMED},
      {"a row width above its stride", with(8 + 4 + 4, 41), CX_MALFORMED},
      {"a column past its row", with(8 + 4 + 6, 40), CX_MALFORMED},
      {"only the header", Bytes(block.begin(), block.begin() + 8 + 4 + 8 + 8), CX_MALFORMED},
      {"the last byte cut", Bytes(block.begin(), block.end() - 1), CX_MALFORMED},
      {"a byte too many", joined({block, {0}}), CX_MALFORMED},
      {"the stored form empty", {0xFB}, CX_MALFORMED},
  };
  // n takes two bytes, and clearing byte 1 alone could leave it above zero. The index 1 relies on
  // the "n 0" case staying second in the list.
  cases[1].block[2] = 0;
  // Flipped bits all through the coded bytes: the step count or the check finds each.
  for (size_t at = 8 + 4 + 8 + 8; at < block.size(); at += 7)
    cases.push_back({"bit flipped at " + std::to_string(at),
                     with(at, static_cast<uint8_t>(block[at] ^ (1u << (at % 8)))), CX_MALFORMED});
  // The flips above step by 7 bytes, so the bit chosen by at % 8 moves down one each time (4, 3, 2
  // and so on), and eight steps touch all eight bit positions.
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(decompress(work, c.block, out), c.expected) << c.name;
    EXPECT_FALSE(reference_decode(c.block.data(), c.block.size(), 63000).has_value()) << c.name;
  }
  // A capacity below the block's length.
  Bytes out;
  // The block is undamaged here; being one byte short of room is enough for a refusal, and the
  // decoder reports it with the same code as damage.
  EXPECT_EQ(decompress(work, block, out, static_cast<uint16_t>(source.size() - 1)), CX_MALFORMED);
}

TEST(PixelCoder, TheDecoderOfEveryMethodTakesLzBlocksAndChecksItsWorkArea) {
  Work work;
  const Bytes text = bytes_of("a text, a text that repeats, a text that repeats itself");
  Bytes lz(400), lz_work(63000);
  const uint16_t L = CX_COMPRESS(3, lz.data(), 300, text.data(), static_cast<uint16_t>(text.size()),
                                 lz_work.data(), 63000);
  // Only a block shorter than the text shows that the repeats were coded, which the decoding below
  // depends on.
  ASSERT_LT(L, text.size());
  lz.resize(L);
  Bytes out(63000);
  // Methods 4 to 7 need only the LZ decoder's area; method 3 needs its own.
  EXPECT_EQ(CX_DECOMPRESS_ANY(out.data(), 63000, lz.data(), L, lz_work.data(), 7168), text.size());
  // out keeps its full 63000 bytes, so just the text's length is compared, not the two vectors.
  EXPECT_EQ(std::memcmp(out.data(), text.data(), text.size()), 0);
  // This is a well-formed stored block of two bytes, so the refusals below come from the work area
  // and not from the block.
  const Bytes stored = {0xFB, 1, 2};
  EXPECT_EQ(CX_DECOMPRESS_ANY(out.data(), 63000, stored.data(), 3, work.data(), 7168), CX_BAD_WORK);
  EXPECT_EQ(CX_DECOMPRESS_ANY(out.data(), 63000, stored.data(), 3, work.data() + 4,
                              CX_PIXEL_WORK_SIZE - 8),
            CX_BAD_WORK);
  // The low three bits of these bytes are 1, 2 and 0: neither method 3 nor one of 4 to 7. In 0x08
  // a bit above the method is set, which must not change the answer.
  for (uint8_t first : {0x01, 0x02, 0x08})
    EXPECT_EQ(CX_DECOMPRESS_ANY(out.data(), 63000, &first, 1, work.data(), CX_PIXEL_WORK_SIZE),
              CX_UNSUPPORTED)
        << int{first};
}

}  // namespace
