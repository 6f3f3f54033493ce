// The payload and the scrambling, run on files in a temporary directory.
#include "brevia/payload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "brevia/state.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using namespace std::string_literals;

// One payload layout to write, with the bytes expected in front of the image. BuildPayload takes
// the version and comment from the globals iVersion and szComments, not as arguments, so the test
// must set both before the call.
struct BuildCase {
  const char* name;
  int16_t version;
  std::string comment;
  std::string expected_head;  // what precedes the BMP
};
// GoogleTest finds this overload by argument type and prints the case name in place of a dump of
// the struct, whose comment can run to 10000 bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildPayloadTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildPayloadTest, WritesVersionCommentAndBmp) {
  const BuildCase& c = GetParam();
  TempDir dir;
  // The s suffix keeps the zero byte and what follows it, 6 bytes in all; built from a plain
  // literal, the string would end after \x02 at 4 bytes.
  const std::string bmp = "BM\x01\x02\x00\x03"s;
  WriteFile(dir / "bmp", bmp);
  iVersion = c.version;
  szComments = c.comment;
  const StageStatus status = BuildPayload((dir / "bmp").c_str(), (dir / "payload").c_str());
  ASSERT_TRUE(status.ok) << status.file;
  // The whole file is compared, so a byte too many after the BMP fails as surely as a wrong head.
  EXPECT_EQ(ReadFile(dir / "payload"), c.expected_head + bmp);
  EXPECT_EQ(ReadFile(dir / "bmp"), bmp);
}

// Version 89 stores the comment and a closing zero; 87 and 88 store the version byte alone, even
// with a comment set. A comment of 9999 gives a head of 1 + 9999 + 1 = 10001 bytes, and "ab\0cd"
// is cut at its own zero, since a zero ends the field. The literals are split after \x59 because
// the letters a, b and c would otherwise be read as more digits of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BuildPayloadTest,
    ::testing::Values(BuildCase{"v87", 87, "ignored", "\x57"s},
                      BuildCase{"v89_no_comment", 89, "", "\x59\x00"s},
                      BuildCase{"v89_abc", 89, "abc",
                                "\x59"
                                "abc\x00"s},
                      BuildCase{"v89_9999", 89, std::string(9999, 'c'),
                                "\x59"s + std::string(9999, 'c') + '\0'},
                      // The writer never stores more than the reader's bound allows.
                      BuildCase{"v89_10000_capped", 89, std::string(10000, 'c'),
                                "\x59"s + std::string(9999, 'c') + '\0'},
                      BuildCase{"v89_inner_zero", 89, "ab\0cd"s,
                                "\x59"
                                "ab\x00"s},
                      BuildCase{"v88_no_comment", 88, "xyz", "\x58"s}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload to take apart and what must come out. The version is wider than a byte because an
// empty payload gives -1, which no version byte from 0 to 255 can give.
struct SplitCase {
  const char* name;
  std::string payload;
  int16_t version;
  std::string comment;  // "unchanged" marks a comment field that is not read
  std::string bmp;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitPayloadTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPayloadTest, ReadsVersionCommentAndBmp) {
  const SplitCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "payload", c.payload);
  // Neither starting value is a right answer where SplitPayload should store one: no case expects
  // version 0, and a version 89 case must replace "unchanged", with an empty string if the comment
  // is empty.
  iVersion = 0;
  szComments = "unchanged";
  const StageStatus status = SplitPayload((dir / "payload").c_str(), (dir / "bmp").c_str());
  ASSERT_TRUE(status.ok) << status.file;
  EXPECT_EQ(iVersion, c.version);
  EXPECT_EQ(szComments, c.comment);
  EXPECT_EQ(ReadFile(dir / "bmp"), c.bmp);
  EXPECT_EQ(ReadFile(dir / "payload"), c.payload);
}

// The longest comment the reader takes. After this many bytes it stops without looking for a zero.
const std::string k10000(10000, 'c');

// For version 89 the reader stops at a zero byte or after 10000 bytes, whichever comes first. With
// 9999 letters the zero is still read as the end; with 10000 it stays in front of the BMP, and an
// 11th thousand's first byte, "d", does the same and gives "dBM". A payload that ends early is
// still a success here, with an empty BMP. The 255 case shows that the version byte is read as
// unsigned.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SplitPayloadTest,
    ::testing::Values(SplitCase{"empty", "", -1, "unchanged", ""},
                      SplitCase{"v87",
                                "\x57"
                                "BMxy"s,
                                87, "unchanged", "BMxy"},
                      SplitCase{"v89_no_comment",
                                "\x59\x00"
                                "BMxy"s,
                                89, "", "BMxy"},
                      SplitCase{"v89_abc",
                                "\x59"
                                "abc\x00"
                                "BM"s,
                                89, "abc", "BM"},
                      SplitCase{"v89_9999",
                                "\x59"s + std::string(9999, 'c') +
                                    "\x00"
                                    "BM"s,
                                89, std::string(9999, 'c'), "BM"},
                      // At the bound the zero byte is not read: the BMP begins with it.
                      SplitCase{"v89_10000",
                                "\x59"s + k10000 +
                                    "\x00"
                                    "BM"s,
                                89, k10000,
                                "\x00"
                                "BM"s},
                      SplitCase{"v89_10001",
                                "\x59"s + k10000 +
                                    "d"
                                    "BM"s,
                                89, k10000, "dBM"},
                      SplitCase{"v89_ends_in_comment",
                                "\x59"
                                "ab"s,
                                89, "ab", ""},
                      SplitCase{"v89_version_only", "\x59"s, 89, "", ""},
                      SplitCase{"v88",
                                "\x58\x00"
                                "BM"s,
                                88, "unchanged",
                                "\x00"
                                "BM"s},
                      SplitCase{"v255",
                                "\xff"
                                "BM"s,
                                255, "unchanged", "BM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PayloadRoundTrip, CommentOf9999ComesBackWhole) {
  TempDir dir;
  std::string bmp = "BM";
  // Steps of 7 modulo 256 go through all 256 byte values, since 7 is odd, so zeros and high bytes
  // in the image are covered too.
  for (int i = 0; i < 70000; ++i) bmp.push_back(static_cast<char>(i * 7));
  WriteFile(dir / "bmp", bmp);
  iVersion = 89;
  std::string comment;
  // Gives 1 to 255 and then 1 again (i = 254 gives 255, i = 255 gives 1). Zero is left out because
  // it would end the comment early.
  for (int i = 0; i < 9999; ++i) comment.push_back(static_cast<char>(1 + i % 255));
  szComments = comment;
  ASSERT_TRUE(BuildPayload((dir / "bmp").c_str(), (dir / "payload").c_str()).ok);
  // Both globals still hold what was packed; without this reset the checks below would pass even
  // if SplitPayload stored nothing.
  iVersion = 0;
  szComments.clear();
  ASSERT_TRUE(SplitPayload((dir / "payload").c_str(), (dir / "back").c_str()).ok);
  EXPECT_EQ(iVersion, 89);
  EXPECT_EQ(szComments, comment);
  EXPECT_EQ(ReadFile(dir / "back"), bmp);
}

// The expected result, worked out in memory apart from the stage under test: the addend goes onto
// offsets 1, 3, 5 and so on, wrapping at 256, and even offsets stay. Strings of no or one byte
// come back as they are.
std::string Scrambled(const std::string& plain) {
  std::string out = plain;
  for (size_t i = 1; i < out.size(); i += 2) out[i] = static_cast<char>(out[i] + kScrambleAddend);
  return out;
}

struct ScrambleCase {
  const char* name;
  std::string plain;
  std::string scrambled;
};
void PrintTo(const ScrambleCase& c, std::ostream* os) { *os << c.name; }

class ScrambleTest : public ::testing::TestWithParam<ScrambleCase> {};

// Checks the packed bytes themselves as well as the way back; a round trip alone would also pass
// if both stages changed the wrong offsets in the same way.
TEST_P(ScrambleTest, ChangesOddOffsetsOnlyAndDescramblesBack) {
  const ScrambleCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "plain", c.plain);
  ASSERT_TRUE(Scramble((dir / "plain").c_str(), (dir / "packed").c_str()).ok);
  EXPECT_EQ(ReadFile(dir / "packed"), c.scrambled);
  ASSERT_TRUE(Descramble((dir / "packed").c_str(), (dir / "back").c_str()).ok);
  EXPECT_EQ(ReadFile(dir / "back"), c.plain);
}

const char kAddend = static_cast<char>(kScrambleAddend);
// More than three chunks of 64 KiB (196608 bytes), and an odd length, so the last byte lies at
// even offset 200000 and must stay as it is.
const std::string kLong = RandomBytes(200001, 12345);

// The sums are made as int and cut back to a byte: 255 plus the addend wraps to the addend minus
// one.
INSTANTIATE_TEST_SUITE_P(
    Offsets, ScrambleTest,
    ::testing::Values(
        ScrambleCase{"empty", "", ""}, ScrambleCase{"one_byte_unchanged", "\x10", "\x10"},
        ScrambleCase{"two_bytes_second_changes", "\x10\x20",
                     std::string("\x10") + char(0x20 + kAddend)},
        ScrambleCase{"ff_becomes_addend_minus_one", "\x00\xff"s, "\x00"s + char(kAddend - 1)},
        // A frame length of 300 (0x2C 0x01): its low byte is kept, its high byte scrambled.
        ScrambleCase{"frame_length", "\x2c\x01\xaa"s, "\x2c"s + char(1 + kAddend) + "\xaa"},
        // Offsets run on across the stage's internal chunks.
        ScrambleCase{"across_chunks", kLong, Scrambled(kLong)}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases above take their expected bytes from the same constant, so they would still pass with
// an addend of zero, which would leave the file unscrambled.
TEST(Scramble, AddendIsNotZero) { EXPECT_NE(kScrambleAddend, 0); }

// A packed stream of frames: stored ones of the given block lengths, and
// compressed ones (any first byte with method bits 4 to 7) of a few bytes.
std::string Frames(const std::vector<int>& stored, int compressed) {
  std::string stream;
  const auto frame = [&](const std::string& body) {
    // The length goes low byte first and counts the method byte as well: a stored block of 63000
    // makes a body of 63001, 0xF619, written as 0x19 0xF6. A body must stay below 65536 to fit.
    stream += static_cast<char>(body.size() & 0xFF);
    stream += static_cast<char>(body.size() >> 8);
    stream += body;
  };
  // A first byte of zero marks the frame as stored, so the block is the body less that one byte.
  for (int n : stored) frame("\0"s + std::string(static_cast<size_t>(n), 'x'));
  for (int i = 0; i < compressed; ++i)
    frame(
        "\x07"
        "abc"s);
  return stream;
}

TEST(Scramble, BoundedDescrambleRefusesAStreamThatRestoresToMore) {
  // Two stored blocks of 63000 and 5 bytes and three compressed ones, which
  // may restore to a block each: 63005 + 3 * 63000 bytes at most. The stored
  // frame crosses the stage's 64 KiB chunks.
  const std::string stream = Frames({63000, 5}, 3);
  // 252005. A stored frame counts with its real length, a compressed one with a full block, since
  // its restored size cannot be told from the frame.
  const uint64_t most = 63005 + 3 * 63000;
  TempDir dir;
  WriteFile(dir / "packed", Scrambled(stream));
  StageStatus status = Descramble((dir / "packed").c_str(), (dir / "back").c_str(), most);
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(ReadFile(dir / "back"), stream);
  // One byte less than the bound that just passed, which shows that the limit itself is allowed.
  // The output of the first call is still there at this point and must be gone after the refusal.
  status = Descramble((dir / "packed").c_str(), (dir / "back").c_str(), most - 1);
  EXPECT_FALSE(status.ok);
  EXPECT_TRUE(status.tooLarge);
  EXPECT_FALSE(FileExists(dir / "back"));
  // A stream packing would make of a payload of at most n bytes passes a
  // bound of n rounded up to whole blocks.
  WriteFile(dir / "packed", Scrambled(Frames({63000, 63000, 17}, 0)));
  EXPECT_TRUE(Descramble((dir / "packed").c_str(), (dir / "back").c_str(), 3 * 63000).ok);
}

using StageFunction = StageStatus (*)(const char*, const char*);

// A common signature lets the failure tests run on the four stages alike. Descramble is also
// called with a bound above; the pointer type picks its form with two arguments.
struct StageCase {
  const char* name;
  StageFunction stage;
};
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class StageFailureTest : public ::testing::TestWithParam<StageCase> {};

// The status must name the input and say that reading failed. Version 87 is set for BuildPayload,
// which then writes no comment, so whatever szComments holds from an earlier test has no effect.
TEST_P(StageFailureTest, MissingInputCreatesNoOutput) {
  TempDir dir;
  iVersion = 87;
  const StageStatus status = GetParam().stage((dir / "absent").c_str(), (dir / "out").c_str());
  EXPECT_FALSE(status.ok);
  EXPECT_FALSE(status.writing);
  EXPECT_EQ(status.file, dir / "absent");
  EXPECT_FALSE(FileExists(dir / "out"));
}

// The input is present and readable, so the failure can come from the output path alone.
TEST_P(StageFailureTest, UnwritableOutputIsReported) {
  TempDir dir;
  WriteFile(dir / "in",
            "\x57"
            "BM");
  iVersion = 87;
  const StageStatus status =
      GetParam().stage((dir / "in").c_str(), (dir / "no/such/dir/out").c_str());
  EXPECT_FALSE(status.ok);
  EXPECT_TRUE(status.writing);
  EXPECT_NE(status.error, 0);
}

// Opening the output through the link would overwrite the file it points to, so the stage has to
// fail and leave that file's content as it was.
TEST_P(StageFailureTest, SymlinkInPlaceOfOutputIsNotFollowed) {
  TempDir dir;
  WriteFile(dir / "in",
            "\x57"
            "BM");
  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "out").c_str()), 0);
  iVersion = 87;
  EXPECT_FALSE(GetParam().stage((dir / "in").c_str(), (dir / "out").c_str()).ok);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
}

// A full disk: the output must not stay behind cut short.
TEST_P(StageFailureTest, FullDiskRemovesTheIncompleteOutput) {
  TempDir dir;
  // 300001 bytes, written before the limit of 100000 applies. Whether a stage adds a byte, drops
  // one or keeps the length, its output is far past the limit, and the leading 87 keeps
  // SplitPayload from reading a comment.
  const std::string input = "\x57" + RandomBytes(300000, 12345);
  WriteFile(dir / "in", input);
  const StageFunction stage = GetParam().stage;
  // The outcome comes back as a number, with the first failed condition deciding it; the message
  // below gives the meaning of each.
  const int outcome = RunWithFileSizeLimit(100000, [&] {
    iVersion = 87;
    const StageStatus status = stage((dir / "in").c_str(), (dir / "out").c_str());
    if (status.ok) return 1;
    if (!status.writing || status.file != dir / "out") return 2;
    if (FileExists(dir / "out")) return 3;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "1: reported success, 2: blamed the wrong file, 3: left the output";
  EXPECT_EQ(ReadFile(dir / "in"), input);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageFailureTest,
                         ::testing::Values(StageCase{"build", BuildPayload},
                                           StageCase{"split", SplitPayload},
                                           StageCase{"scramble", Scramble},
                                           StageCase{"descramble", Descramble}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
