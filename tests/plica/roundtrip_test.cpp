// Packing and restoring through the built program: every input comes back
// byte for byte, and the packed stream has exactly the frames it should.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plica_helpers.h"
#include "tests/support/bmp.h"

namespace {

const std::string kWord = BREVIA_ACCESS_WORD;
const char kDone[] = "0\r\n";

// Packs input with the pack mode word, checks the frames against the blocks
// they came from, restores with the given mode word and compares. Gives the
// frames.
std::vector<Frame> check_round_trip(const std::string& name, const std::string& input,
                                    const std::string& restore_mode = "x",
                                    const std::string& pack_mode = "i") {
  SCOPED_TRACE(name + ", packed with mode " + pack_mode);
  std::vector<Frame> frames;
  TempDir dir;
  WriteFile(dir / "in", input);
  PlicaRun pack = run_plica(dir.path(), {kWord, pack_mode, "in", "packed"});
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.results, kDone);
  EXPECT_EQ(pack.shown, "");  // not a terminal: nothing is shown

  const std::string stream = ReadFile(dir / "packed");
  EXPECT_TRUE(split_frames(stream, frames));
  EXPECT_EQ(frames.size(), (input.size() + 62999) / 63000);
  if (frames.size() != (input.size() + 62999) / 63000) return {};
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string block = input.substr(i * 63000, 63000);
    const Frame& frame = frames[i];
    EXPECT_FALSE(frame.block.empty());
    if (frame.block.empty()) return {};
    if (frame.block[0] == '\0') {
      EXPECT_EQ(frame.length, block.size() + 1) << "stored frame " << i;
      EXPECT_EQ(frame.block.substr(1), block) << "stored frame " << i;
    } else {
      EXPECT_LT(frame.length, block.size()) << "frame " << i;
      EXPECT_GE(frame.block[0] & 7, 4) << "frame " << i;
    }
  }

  PlicaRun restore = run_plica(dir.path(), {kWord, restore_mode, "packed", "out"});
  EXPECT_EQ(restore.status, 0);
  EXPECT_EQ(restore.results, kDone);
  const std::string output = ReadFile(dir / "out");
  EXPECT_EQ(output.size(), input.size());
  EXPECT_TRUE(output == input);
  return frames;
}

TEST(PlicaRoundTrip, LengthsAroundTheBlockSize) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "B"},
      {"two bytes", "BM"},
      {"62999 random", RandomBytes(62999, 1)},
      {"63000 random", RandomBytes(63000, 2)},
      {"63001 random", RandomBytes(63001, 3)},
      {"63001 wordy: a one-byte tail block", wordy_bytes(63001, 4)},
      {"126000 zeros: two frames, no third", std::string(126000, '\0')},
      {"126000 wordy", wordy_bytes(126000, 5)},
      {"every byte value",
       [] {
         std::string all;
         for (int round = 0; round < 300; ++round)
           for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
         return all;
       }()},
  };
  for (const Case& c : cases) check_round_trip(c.name, c.input);
}

TEST(PlicaRoundTrip, SeveralMegabytesOfMixedData) {
  std::string input;
  for (unsigned part = 0; input.size() < 3'500'000; ++part)
    input += (part % 3 == 0) ? RandomBytes(70'000, part) : wordy_bytes(200'000 + part * 777, part);
  check_round_trip("mixed", input);
}

TEST(PlicaRoundTrip, BmpsMadeFromCorpusGifs) {
  const fs::path corpus = BREVIA_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const std::vector<std::string> gifs = GifsIn(corpus);
  ASSERT_FALSE(gifs.empty());
  // Every third file keeps the test quick while covering sizes and palettes.
  for (size_t i = 0; i < gifs.size(); i += 3) {
    std::string bmp = BmpFromGif(gifs[i]);
    if (!bmp.empty()) check_round_trip(fs::path(gifs[i]).filename().string(), bmp);
  }
}

// Mode "b" packs with the strongest encoder: the same stream format,
// restored by the ordinary mode, and no frame longer than mode "i" makes it.
TEST(PlicaRoundTrip, BestModeRestoresAndIsNeverLonger) {
  struct Case {
    std::string name, input;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "B"},
      {"63000 random: a stored frame", RandomBytes(63000, 2)},
      {"126001 wordy: a one-byte tail block", wordy_bytes(126001, 4)},
  };
  const fs::path corpus = BREVIA_CORPUS_DIR;
  if (fs::is_directory(corpus)) {
    const std::vector<std::string> gifs = GifsIn(corpus);
    for (size_t i = 0; i < gifs.size(); i += 5)
      cases.push_back({fs::path(gifs[i]).filename().string(), BmpFromGif(gifs[i])});
  }
  size_t level3 = 0, best = 0;
  for (const Case& c : cases) {
    const std::vector<Frame> strong = check_round_trip(c.name, c.input, "x", "b");
    const std::vector<Frame> plain = check_round_trip(c.name, c.input, "x", "i");
    ASSERT_EQ(strong.size(), plain.size()) << c.name;
    for (size_t i = 0; i < strong.size(); ++i) {
      EXPECT_LE(strong[i].length, plain[i].length) << c.name << " frame " << i;
      best += strong[i].length;
      level3 += plain[i].length;
    }
  }
  EXPECT_LT(best, level3);
}

// A stream mode "b" packed, damaged: restoring answers 3 and leaves nothing.
TEST(PlicaRoundTrip, DamagedBestStreamAnswersThree) {
  TempDir dir;
  WriteFile(dir / "in", wordy_bytes(70000, 6));
  ASSERT_EQ(run_plica(dir.path(), {kWord, "b", "in", "packed"}).results, kDone);
  const std::string good = ReadFile(dir / "packed");
  std::string no_method = good;
  no_method[2] = '\x01';  // the first frame's block names method 1
  for (const std::string& stream : {good.substr(0, good.size() - 1), no_method}) {
    WriteFile(dir / "packed", stream);
    PlicaRun restore = run_plica(dir.path(), {kWord, "x", "packed", "out"});
    EXPECT_EQ(restore.status, 1);
    EXPECT_EQ(restore.results, "3\r\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

TEST(PlicaRoundTrip, ModeWords) {
  // Exactly "i" and "b" pack; any other word restores.
  const std::string input = wordy_bytes(5000, 9);
  TempDir dir;
  WriteFile(dir / "in", input);
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "packed"}).status, 0);
  const std::string stream = ReadFile(dir / "packed");
  for (const char* mode : {"x", "I", "ii", "B", "bi", "restore", ""}) {
    SCOPED_TRACE(std::string("mode '") + mode + "'");
    PlicaRun restore = run_plica(dir.path(), {kWord, mode, "packed", "out"});
    EXPECT_EQ(restore.status, 0);
    EXPECT_EQ(restore.results, kDone);
    EXPECT_TRUE(ReadFile(dir / "out") == input);
  }
  // Restoring is not packing again: the "I" run above did not re-pack the stream.
  EXPECT_TRUE(ReadFile(dir / "packed") == stream);
}

TEST(PlicaRoundTrip, StreamOfMoreFramesThanASixteenBitCount) {
  // 40000 stored frames of one byte each: more than a signed 16-bit frame
  // count holds, and every one must come back.
  std::string stream, expected;
  for (int i = 0; i < 40000; ++i) {
    const char byte = static_cast<char>('a' + i % 26);
    stream += std::string("\x02\x00\x00", 3) + byte;
    expected += byte;
  }
  TempDir dir;
  WriteFile(dir / "packed", stream);
  PlicaRun restore = run_plica(dir.path(), {kWord, "x", "packed", "out"});
  EXPECT_EQ(restore.status, 0);
  EXPECT_EQ(restore.results, kDone);
  EXPECT_TRUE(ReadFile(dir / "out") == expected);
}

}  // namespace
