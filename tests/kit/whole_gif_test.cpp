// The whole-GIF payload: every corpus GIF and a table of made ones, each
// exercising one thing the recipe or the walk must keep, come back byte for
// byte; a damaged payload is refused, never restored to another GIF.
#include "brevia/whole_gif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brevia/payload.h"
#include "kit_helpers.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The tests name their files relatively (in.gif, payload, out.gif), so each needs the scratch
// directory as its working directory.
class WholeGif : public InScratchDir {};

constexpr uint64_t kMost = uint64_t{1} << 30;

// Packs and restores in.gif; empty when out.gif is the very same file.
std::string RoundTrip(const std::string& gif, WholeGifTally& tally) {
  WriteFile("in.gif", gif);
  // Each step reads the file the one before it wrote, and each failure has its own text, so
  // comparing the result with "" shows which step went wrong. The payload stays on disk
  // afterwards, where DamagedPayloadsAreRefused picks it up.
  if (ConvertGifToWhole("in.gif", "payload", kMost, &tally) != kConvertDone) return "not packed";
  if (!IsWholeGifPayload("payload")) return "no whole-GIF payload";
  if (ConvertWholeToGif("payload", "out.gif") != kConvertDone) return "not restored";
  return ReadFile("out.gif") == gif ? "" : "restored otherwise";
}

TEST_F(WholeGif, EveryCorpusGifComesBackByteForByte) {
  const fs::path dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no corpus";
  int images = 0, reproduced = 0;
  for (const fs::path& folder : {dir, dir / "malformed"}) {
    for (const fs::path gif : GifsIn(folder)) {
      SCOPED_TRACE(gif.filename().string());
      const std::string bytes = ReadFile(gif);
      WholeGifTally tally;
      // A GIF's signature and logical screen descriptor take 6 + 7 = 13 bytes. A corpus file
      // shorter than that, or without the signature, has to be refused at packing, so it is not
      // sent through RoundTrip.
      if (bytes.size() < 13 || bytes.compare(0, 3, "GIF") != 0) {
        WriteFile("in.gif", bytes);
        EXPECT_EQ(ConvertGifToWhole("in.gif", "payload", kMost, &tally), kConvertFailed);
        continue;
      }
      EXPECT_EQ(RoundTrip(bytes, tally), "");
      // Malformed files must come back too, but only the main folder counts towards the share
      // below, since broken data may well not be reproducible from rows and recipe.
      if (folder == dir) images += tally.images, reproduced += tally.reproduced;
    }
  }
  // Multiplied out to stay in whole numbers: 19 of 20 gives 1900 >= 1900 and passes, 18 of 20
  // gives 1800 and fails.
  EXPECT_GE(reproduced * 100, images * 95) << reproduced << " of " << images;
}

// LZW codes written by hand at the widths a decoder reads them.
class Codes {
 public:
  explicit Codes(int minCodeSize) : m_(minCodeSize) { reset(); }
  Codes& literal(int pixel) { return entry(static_cast<uint32_t>(pixel)); }
  // A code of the table (or the one the decoder is about to make).
  Codes& entry(uint32_t code) {
    put(code);
    // The first code after a reset makes no table entry; each later one makes one until the table
    // is full at 4096. With a minimum code size of 2, next_ goes 6, 7, 8 over the first three
    // codes, and reaching 8 widens the fourth code to 4 bits. The code is put before this update
    // because it is still read at the old width.
    if (started_ && next_ < 4096) ++next_;
    started_ = true;
    if (next_ == (1u << width_) && width_ < 12) ++width_;
    return *this;
  }
  Codes& clear() {
    // The clear code itself goes out at the width reached so far; only the codes after it start
    // again at the narrow width. Resetting first would write it too short.
    put(1u << m_);
    reset();
    return *this;
  }
  Codes& end() {
    put((1u << m_) + 1);
    return *this;
  }
  Codes& bits(uint32_t value, int count) {
    // Least significant bit first, as GIF packs codes. Called directly, this leaves next_ and
    // width_ alone, so a case can write stray bits or a code that entry() would have counted.
    for (int i = 0; i < count; ++i) bit(value >> i & 1);
    return *this;
  }
  // The data: the code size byte, the codes in sub-blocks of the given
  // lengths (the last repeated as needed), the zero-length block.
  std::string data(std::vector<int> lengths = {255}) const {
    std::string joined = bytes_;
    // The unfinished byte is added to a copy, its upper bits zero, so data() leaves the stream as
    // it was.
    if (bitCount_ % 8) joined += static_cast<char>(partial_);
    std::string out(1, static_cast<char>(m_));
    std::size_t at = 0;
    // The list must not be empty, and its lengths must lie in 1 to 255, as each is written as one
    // byte and a zero would end the data. Four bytes with lengths {1, 2, 3} become blocks of 1, 2
    // and 1, the last cut to what is left.
    for (std::size_t i = 0; at < joined.size(); ++i) {
      const std::size_t n =
          std::min<std::size_t>(lengths[std::min(i, lengths.size() - 1)], joined.size() - at);
      out += static_cast<char>(n) + joined.substr(at, n);
      at += n;
    }
    return out + '\0';
  }

 private:
  void reset() {
    width_ = m_ + 1;
    // The two numbers after the literals are the clear and end codes, so for a minimum code size
    // of 2 these are 4 and 5 and the first free entry is 6. The constructor resets as well, so a
    // stream may begin without a clear code.
    next_ = (1u << m_) + 2;
    started_ = false;
  }
  void put(uint32_t code) { bits(code, width_); }
  void bit(uint32_t b) {
    partial_ |= static_cast<uint8_t>(b << (bitCount_ % 8));
    if (++bitCount_ % 8 == 0) {
      bytes_ += static_cast<char>(partial_);
      partial_ = 0;
    }
  }
  int m_;
  int width_ = 0;
  uint32_t next_ = 0;
  bool started_ = false;
  std::string bytes_;
  uint8_t partial_ = 0;
  std::size_t bitCount_ = 0;
};

std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A GIF89a of a 4-entry global table holding the given records after it.
std::string GifOf(int width, int height, const std::string& records) {
  // The s suffix keeps the zero bytes, which would otherwise end the literal early. 0x81 announces
  // a global table of 4 entries, so exactly 12 colour bytes must follow.
  return "GIF89a" + Le16(width) + Le16(height) + "\x81\x00\x00"s +
         "\0\0\0\xff\0\0\0\xff\0\0\0\xff"s + records;
}

std::string Image(int left, int top, int width, int height, const std::string& data,
                  const std::string& local = "") {
  // A local table must be exactly 6 bytes to match this flag. The interlace bit is never set here,
  // which is why the interlaced case spells out its own descriptor.
  const char flags = static_cast<char>(local.empty() ? 0 : 0x80);  // two entries
  return "\x2c"s + Le16(left) + Le16(top) + Le16(width) + Le16(height) + flags + local + data;
}

std::string Control(int disposal, int transparent) {
  // A negative transparent index means none: the flag bit stays clear and the index byte is 0.
  // Control(2, 3) packs to 2 << 2 | 1 = 9.
  return "\x21\xf9\x04"s + static_cast<char>(disposal << 2 | (transparent >= 0 ? 1 : 0)) +
         "\x0a\x00"s + static_cast<char>(transparent < 0 ? 0 : transparent) + '\0';
}

// A clear code, then one code for each pixel.
Codes Literals(int m, std::initializer_list<int> pixels) {
  // No end code is added, so that a case can leave it out or put other codes before it.
  Codes c(m);
  c.clear();
  for (int p : pixels) c.literal(p);
  return c;
}

struct MadeCase {
  const char* name;
  std::string gif;
  bool reproduced;  // every image's data comes back from rows and recipe
};

TEST_F(WholeGif, MadeGifsExercisingEachFactComeBackByteForByte) {
  // Three images in fact, with disposal methods 1, 2 and 3; the second also has a transparent
  // index, and the last two carry local tables.
  const std::string twoFrames =
      Control(1, -1) + Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).end().data()) +
      Control(2, 3) +
      Image(1, 0, 2, 2, Literals(2, {3, 3, 2, 1}).end().data(), "\x10\x20\x30\x40\x50\x60"s) +
      Control(3, -1) +
      Image(0, 1, 1, 1, Literals(2, {1}).end().data(), "\x01\x02\x03\x04\x05\x06"s);
  // Relies on the reset in the constructor, as no clear comes first. The literals still add up to
  // the 6 pixels of a 3 x 2 image.
  Codes clears(2);
  clears.literal(0)
      .clear()
      .literal(1)
      .literal(2)
      .clear()
      .clear()
      .literal(3)
      .literal(0)
      .literal(1)
      .end();
  Codes deferred(2);
  deferred.clear();
  // Entries 6 to 4095 are used up after 4091 codes; the remaining 909 add none and stay at 12
  // bits. The 5000 pixels fill the 100 x 50 image.
  for (int i = 0; i < 5000; ++i) deferred.literal(i % 4);  // past 4096 entries without a clear
  deferred.end();
  // In the runs case, 0, 6, 7 stand for 1 + 2 + 3 zeros, 6 and 7 each being the entry the decoder
  // is just making. After the 1, the second run starts again with 0, 10, 11, though entry 7
  // already holds three zeros and would be the longest match. In the unreadable cases the code
  // lies beyond the next free entry: 15 when that is 11, and 7 when it is 6.
  const MadeCase cases[] = {
      {"clear codes at unusual places, none first",
       GifOf(3, 2, Image(0, 0, 3, 2, clears.data()) + ";"), true},
      {"sub-blocks of 1, 2 and 3 bytes",
       GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).end().data({1, 2, 3})) + ";"),
       true},
      {"a code size above the image's needs",
       GifOf(3, 2, Image(0, 0, 3, 2, Literals(7, {0, 1, 1, 0, 1, 0}).end().data()) + ";"), true},
      {"no end code", GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).data()) + ";"),
       true},
      {"bits set above the end code and bytes after it",
       GifOf(3, 2,
             Image(0, 0, 3, 2,
                   Literals(2, {0, 1, 2, 3, 0, 1}).end().bits(5, 3).bits(0xABCD, 16).data()) +
                 ";"),
       true},
      {"codes past the image's pixels",
       GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1, 2, 2, 2}).end().data()) + ";"),
       true},
      {"fewer pixels than the image",
       GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {3, 2}).end().data()) + ";"), true},
      {"a full table used on without a clear",
       GifOf(100, 50, Image(0, 0, 100, 50, deferred.data()) + ";"), true},
      {"runs coded as an encoder of runs does, not as the longest match",
       GifOf(13, 1,
             Image(0, 0, 13, 1,
                   Codes(2)
                       .clear()
                       .literal(0)
                       .entry(6)
                       .entry(7)
                       .literal(1)
                       .literal(0)
                       .entry(10)
                       .entry(11)
                       .end()
                       .data()) +
                 ";"),
       true},
      {"several images with local tables and disposal methods", GifOf(3, 2, twoFrames + ";"), true},
      {"an interlaced image",
       GifOf(1, 5,
             "\x2c\0\0\0\0\x01\0\x05\0\x40"s + Literals(2, {0, 1, 2, 3, 1}).end().data() + ";"),
       true},
      {"comment, application and unknown extensions, bytes after the trailer",
       GifOf(3, 2,
             "\x21\xfe\x03"
             "abc\x00\x21\xff\x0b"
             "NETSCAPE2.0\x03\x01\x00\x00\x00\x21\x99\x02zz\x00"s +
                 Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).end().data()) + ";trailing"),
       true},
      {"a code no decoder reads after the image: the rest kept as bytes",
       GifOf(
           3, 2,
           Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).bits(15, 4).bits(0, 8).data()) + ";"),
       true},
      {"a code no decoder reads inside the image: the data kept as it stood",
       GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {0}).bits(7, 3).bits(0, 8).data()) + ";"), false},
      {"no trailer, cut inside the second image's data",
       GifOf(3, 2,
             Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).end().data()) +
                 "\x2c\0\0\0\0\x01\0\x01\0\0\x02\x05\x44"s),
       true},
      {"a code size of 12, which no decoder takes",
       GifOf(3, 2, Image(0, 0, 3, 2, "\x0c\x02\x00\x10\x00"s) + ";"), false},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WholeGifTally tally;
    EXPECT_EQ(RoundTrip(c.gif, tally), "");
    // The cases expected not to be reproduced hold one image each, so unequal counts there mean 0
    // of 1.
    EXPECT_EQ(tally.reproduced == tally.images, c.reproduced)
        << tally.reproduced << " of " << tally.images;
  }
}

// A payload damaged anywhere is refused or restores to some GIF; it never
// crashes, and one cut short or grown is always refused.
TEST_F(WholeGif, DamagedPayloadsAreRefused) {
  const std::string gif =
      GifOf(3, 2, Image(0, 0, 3, 2, Literals(2, {0, 1, 2, 3, 0, 1}).end().data()) + ";");
  WholeGifTally tally;
  ASSERT_EQ(RoundTrip(gif, tally), "");
  const std::string payload = ReadFile("payload");
  ASSERT_EQ(static_cast<uint8_t>(payload[0]), kWholeGifVersion);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"only the version byte", payload.substr(0, 1)},
      {"one byte short", payload.substr(0, payload.size() - 1)},
      {"one byte more", payload + "x"},
      {"an image count of 2", payload.substr(0, 1) + "\x02" + payload.substr(2)},
      {"the rows' offset moved",
       payload.substr(0, 5) + static_cast<char>(payload[5] + 1) + payload.substr(6)},
      {"the skeleton's length grown",
       [&] {
         std::string p = payload;
         ++p[17];
         return p;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("payload", c.bytes);
    // A new name is needed: out.gif already exists from the round trip above, so its absence could
    // not be checked.
    EXPECT_EQ(ConvertWholeToGif("payload", "out2.gif"), kConvertFailed);
    EXPECT_FALSE(fs::exists("out2.gif"));
  }
}

TEST(WholeGifVersion, IsNoVersionThePlainPayloadCarries) {
  EXPECT_GT(kWholeGifVersion, kPlainVersionMost);
}

}  // namespace
