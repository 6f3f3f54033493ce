// Damaged packed streams: every one ends in "3" with no output left, or in
// a complete restore; never in a crash, a hang or bytes from outside a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "plica/framing.h"
#include "plica_helpers.h"

namespace {

// Builds one small valid stream, then cuts, flips or extends it and feeds the result to the
// restorer. Most tests call restore(), which runs plica::restore_stream on in-memory files and
// hands back both the outcome and whatever bytes were written. The last test runs the program
// itself on files. sample() supplies the stream, its plain text and its frame ends, and frame()
// builds the broken pieces added to it.
const std::string kWord = BREVIA_ACCESS_WORD;

// Writes the length low byte first: 63002 is 0xF61A, so the bytes are 1A F6. The length is not
// checked against the block, which lets a case claim nine bytes and supply three.
std::string frame(uint16_t length, const std::string& block) {
  std::string bytes;
  bytes.push_back(static_cast<char>(length & 0xFF));
  bytes.push_back(static_cast<char>(length >> 8));
  return bytes + block;
}

// A small packed stream of three frames: two compressed, one stored.
struct Sample {
  std::string input;
  std::string stream;
  std::vector<size_t> boundaries;  // stream offsets where a frame ends
};

// Runs the framing on in-memory files, as the program does on real ones.
struct TestBuffers {
  std::vector<uint8_t> in = std::vector<uint8_t>(plica::kInBufferSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(plica::kOutBufferSize);
  std::vector<uint8_t> temp = std::vector<uint8_t>(plica::kTempBufferSize);
  // The view holds bare pointers into the three vectors, so this object must outlive every use of
  // it.
  plica::Buffers view() { return {in.data(), out.data(), temp.data()}; }
};

// The restored text is filled in whatever the outcome, so a caller can check that damage left it
// empty.
plica::Outcome restore(const std::string& stream, std::string& restored, TestBuffers& buffers) {
  std::FILE* input = file_holding(stream);
  std::FILE* output = MemoryFile();
  plica::Outcome outcome = plica::restore_stream(input, output, buffers.view(), nullptr);
  restored = ReadAll(output);
  std::fclose(input);
  std::fclose(output);
  return outcome;
}

// Built on the first call and shared by the tests after that, so they must change a copy and never
// the sample.
const Sample& sample() {
  static const Sample made = [] {
    Sample s;
    // A full block of long repeats, so that the stream stays small, and a
    // short block of text.
    while (s.input.size() < 63000) s.input += wordy_bytes(1500, 21);
    s.input.resize(63000);
    s.input += wordy_bytes(400, 22);
    TestBuffers buffers;
    std::FILE* input = file_holding(s.input);
    std::FILE* output = MemoryFile();
    plica::pack_stream(input, output, buffers.view(), s.input.size(), nullptr);
    // The third frame is made by hand: a zero byte, then the text as it stands. Its length of 4
    // counts that byte, and the explicit string size keeps the leading zero from ending the
    // literal.
    s.stream = ReadAll(output) + frame(4, std::string("\0abc", 4));
    s.input += "abc";
    std::fclose(input);
    std::fclose(output);
    std::vector<Frame> frames;
    split_frames(s.stream, frames);
    size_t end = 0;
    // A frame takes its length plus the two bytes that hold it, so the hand-made one moves the end
    // on by 6.
    for (const Frame& f : frames) s.boundaries.push_back(end += 2 + f.length);
    return s;
  }();
  return made;
}

TEST(PlicaDamagedStream, SampleIsSmallAndWhole) {
  const Sample& s = sample();
  ASSERT_EQ(s.boundaries.size(), 3u);
  // The size bounds the work of the tests that go byte by byte: under 4000 bytes, three flips each
  // make fewer than 12,000 restores.
  EXPECT_LT(s.stream.size(), 4000u);
  TestBuffers buffers;
  std::string restored;
  ASSERT_EQ(restore(s.stream, restored, buffers), plica::Outcome::done);
  EXPECT_TRUE(restored == s.input);
}

TEST(PlicaDamagedStream, EveryTruncation) {
  const Sample& s = sample();
  TestBuffers buffers;
  size_t restored_prefix = 0;
  for (size_t cut = 0; cut < s.stream.size(); ++cut) {
    std::string restored;
    plica::Outcome outcome = restore(s.stream.substr(0, cut), restored, buffers);
    bool at_boundary = cut == 0;
    for (size_t b : s.boundaries) at_boundary |= cut == b;
    // Nothing in the stream tells how many frames should follow, so a cut at a frame's end, or an
    // empty stream, is a whole but shorter one. The text must then be a prefix of the input, no
    // shorter than at the boundary before.
    if (at_boundary) {
      ASSERT_EQ(outcome, plica::Outcome::done) << cut;
      EXPECT_TRUE(s.input.compare(0, restored.size(), restored) == 0) << cut;
      EXPECT_GE(restored.size(), restored_prefix) << cut;
      restored_prefix = restored.size();
    } else {
      ASSERT_EQ(outcome, plica::Outcome::damaged) << cut;
      EXPECT_TRUE(restored.empty())
          << "cut at " << cut << ": bytes written before the damage was found";
    }
  }
}

TEST(PlicaDamagedStream, FramingDamageIsFoundBeforeAnyByteIsWritten) {
  const std::string good = sample().stream;
  // Three of these put the fault after good frames, so an empty result shows that the lengths are
  // checked through to the end before the first block is written.
  const std::string cases[] = {
      good + frame(63002, std::string(63002, '\0')),
      good + frame(0, ""),
      good + frame(9, "cut"),
      good + "\x01",
  };
  TestBuffers buffers;
  for (const std::string& stream : cases) {
    std::string restored;
    EXPECT_EQ(restore(stream, restored, buffers), plica::Outcome::damaged) << stream.size();
    EXPECT_TRUE(restored.empty()) << stream.size();
  }
}

TEST(PlicaDamagedStream, EveryFlippedByteEndsCleanly) {
  const Sample& s = sample();
  TestBuffers buffers;
  int damaged = 0;
  for (size_t at = 0; at < s.stream.size(); ++at) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::string stream = s.stream;
      stream[at] = static_cast<char>(stream[at] ^ mask);
      std::string restored;
      plica::Outcome outcome = restore(stream, restored, buffers);
      // Done is a fair answer too: a flip in the stored text, such as 'a' becoming '`', only
      // restores other text. The contents are therefore not compared.
      ASSERT_TRUE(outcome == plica::Outcome::done || outcome == plica::Outcome::damaged) << at;
      if (outcome == plica::Outcome::damaged) ++damaged;
      // No frame restores more than a block.
      EXPECT_LE(restored.size(), 4 * 63000u) << at;
    }
  }
  EXPECT_GT(damaged, 0);
}

TEST(PlicaDamagedStream, ProgramAnswersThreeAndLeavesNoOutput) {
  const std::string good = sample().stream;
  // The first frame's block without its length. The masks keep a char above 0x7F from being
  // sign-extended and spoiling the sum.
  const std::string block = good.substr(2, (good[0] & 0xFF) | (good[1] & 0xFF) << 8);
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"cut inside a frame", good.substr(0, good.size() - 1)},
      {"cut inside a length", good + "\x05"},
      {"length zero", good + std::string("\0\0", 2)},
      {"oversized length", frame(63002, std::string(63002, '\0'))},
      {"largest length", frame(65535, std::string(65535, '\x07'))},
      {"length beyond the end", frame(500, "short")},
      {"stored frame of no byte", frame(1, std::string("\0", 1))},
      // A good block padded to one byte more than a compressed frame may hold.
      {"compressed frame of 63001 bytes",
       frame(63001, block + std::string(63001 - block.size(), '\0'))},
      {"method 1", frame(3, "\x01xy")},
      {"method 3", frame(3, "\x0Bxy")},
  };
  // Blocks that name a method but that the codec rejects or restores to no
  // byte at all; checked against the codec first, so the cases stay honest.
  const Case codec_cases[] = {
      {"block the codec rejects", frame(6, "\x07\xFF\xFF\xFF\xFF\xFF")},
      {"block of zero bytes after it", frame(21, '\x05' + std::string(20, '\0'))},
      {"block restoring to nothing", frame(2, "\x0C\x20")},
      {"damage in the last frame, after good ones",
       good + frame(static_cast<uint16_t>(block.size()),
                    block[0] + std::string(block.size() - 1, '\xFF'))},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  TestBuffers buffers;
  for (const Case& c : codec_cases) {
    std::vector<Frame> frames;
    ASSERT_TRUE(split_frames(c.stream, frames)) << c.name;
    const std::string& tail = frames.back().block;
    std::copy(tail.begin(), tail.end(), buffers.in.begin());
    // The result is either a size or an error code in the same 16 bits, so both an error and zero
    // are accepted here.
    const uint16_t result =
        CX_DECOMPRESS(buffers.out.data(), 63000, buffers.in.data(),
                      static_cast<uint16_t>(tail.size()), buffers.temp.data(), 63000);
    EXPECT_TRUE(cx_is_error(result) || result == 0)
        << c.name << " restores to " << result << " bytes";
    all.push_back(c);
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so an output file found there can only come from this run.
    TempDir dir;
    WriteFile(dir / "packed", c.stream);
    PlicaRun run = run_plica(dir.path(), {kWord, "x", "packed", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.results, "3\r\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
