// Program tests with the real plica on awkward input: animations, images
// beyond the pixel limit, packed files that would restore to more, results
// that two sources would make, names that are not plain text, and sources
// found in ways a directory listing does not give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brevia/convert.h"
#include "brevia/payload.h"
#include "brevia/run_report.h"
#include "plica/protocol.h"
#include "program_helpers.h"

namespace {

using namespace std::string_literals;

class UnusualTest : public ProgramTest {
 protected:
  ChildCommand Command(std::vector<std::string> args) const {
    ChildCommand run = run_;
    run.args = std::move(args);
    return run;
  }
  Outcome Brevia(std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    ChildCommand run = Command(std::move(args));
    run.env = std::move(env);
    return RunPiped(run);
  }
  // A GIF that shrinks well.
  void Smooth(const std::string& name, int width = 200, int height = 120) {
    Gif(name, SmoothGif(width, height));
  }
  // A GIF too small to shrink.
  void Speck(const std::string& name) {
    Gif(name, {.width = 8, .height = 8, .globalBits = 8, .pattern = GifPattern::kSpeck});
  }
};

// A 1x1 image of colour 0 with LZW code size 2, as a GIF's second frame.
const std::string kSecondFrame = "\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0"s;

TEST_F(UnusualTest, AnimationIsRefusedWholeAndNotCounted) {
  Smooth("anim.gif");
  std::string gif = ReadFile(work_ / "anim.gif");
  ASSERT_EQ(gif.back(), '\x3b');
  gif.insert(gif.size() - 1, kSecondFrame);
  WriteFile(work_ / "anim.gif", gif);
  Smooth("still.gif", 100, 60);
  const Outcome outcome = Brevia({"anim.gif", "still.gif"});
  EXPECT_EQ(outcome.status, 2);
  const std::string out = AfterBanner(outcome);
  EXPECT_EQ(out.rfind("    Compressing anim.gif to anim.brv...\n\r"
                      "    'anim.gif': Can't handle multi-image GIF files.\n\r"
                      "    Compressing still.gif to still.brv...",
                      0),
            0u)
      << out;
  EXPECT_FALSE(FileExists(work_ / "anim.brv"));
  ASSERT_TRUE(FileExists(work_ / "still.brv"));
  // Neither reduced nor not reduced: the totals are still.gif's alone.
  EXPECT_NE(out.find(TotalsText(1, FileSize(work_ / "still.gif"), FileSize(work_ / "still.brv"))),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("not reduced"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(work_ / "anim.gif"), gif);
  ExpectNoWorkingFiles();
}

// What the restore would show otherwise is refused as an animation is: one
// line naming why, no packed file, counted neither way.
TEST_F(UnusualTest, TransparencyPlacementAndScreenAreRefusedAndNotCounted) {
  GifRecipe transparent = SmoothGif();
  transparent.transparent = 5;
  GifRecipe placed = SmoothGif();
  placed.top = 1;
  placed.screenHeight = placed.height + 1;
  GifRecipe screen = SmoothGif();
  screen.screenWidth = screen.width * 2;
  Gif("clear.gif", transparent);
  Gif("moved.gif", placed);
  Gif("wide.gif", screen);
  Smooth("still.gif", 100, 60);
  const Outcome outcome = Brevia({"clear.gif", "moved.gif", "wide.gif", "still.gif"});
  // Refused, as an animation is: the run ends with 2.
  EXPECT_EQ(outcome.status, 2);
  const std::string out = AfterBanner(outcome);
  EXPECT_EQ(out.rfind("    Compressing clear.gif to clear.brv...\n\r"
                      "    'clear.gif': Can't handle transparent GIF files.\n\r"
                      "    Compressing moved.gif to moved.brv...\n\r"
                      "    'moved.gif': Can't handle GIF files whose image is not at 0,0.\n\r"
                      "    Compressing wide.gif to wide.brv...\n\r"
                      "    'wide.gif': Can't handle GIF files whose screen is not the image's "
                      "size.\n\r"
                      "    Compressing still.gif to still.brv...",
                      0),
            0u)
      << out;
  for (const char* name : {"clear.brv", "moved.brv", "wide.brv"})
    EXPECT_FALSE(FileExists(work_ / name));
  EXPECT_NE(out.find(TotalsText(1, FileSize(work_ / "still.gif"), FileSize(work_ / "still.brv"))),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("not reduced"), std::string::npos) << out;
  ExpectNoWorkingFiles();
}

// The restore bound allows every frame the three bytes more than its block
// that a stored frame takes: a packed file of stored frames holding the
// largest payload an image within the limit makes (a column, whose rows are
// all padding, under the longest comment) restores.
TEST_F(UnusualTest, StoredFramesAtTheEdgeOfTheRestoreBoundRestore) {
  GifRecipe column;
  column.width = 1;
  column.height = 60000;
  column.pattern = GifPattern::kNoise;
  column.commentsBefore = {std::string(9999, 'c')};
  ASSERT_TRUE(WriteGif(work_ / "column.gif", column));
  const std::string payload = PayloadOf(work_.path(), work_ / "column.gif");
  SetPixelLimit(60000);
  const uint64_t limit = PayloadLimit();
  SetPixelLimit(0);
  ASSERT_EQ(payload.size() + 1, limit);
  std::string stream;
  uint64_t frames = 0;
  for (size_t at = 0; at < payload.size(); at += plica::kBlockSize, ++frames) {
    const std::string block = payload.substr(at, plica::kBlockSize);
    const size_t length = block.size() + 1;
    stream += static_cast<char>(length & 0xFF);
    stream += static_cast<char>(length >> 8);
    stream += static_cast<char>(plica::kStoredMarker);
    stream += block;
  }
  ASSERT_GE(frames, 2u);
  ASSERT_EQ(stream.size(), limit - 1 + 3 * plica::blocks_of(limit));
  WriteFile(work_ / "stream", stream);
  ASSERT_TRUE(Scramble((work_ / "stream").c_str(), (work_ / "column.brv").c_str()).ok);
  unlink((work_ / "stream").c_str());
  std::filesystem::rename(work_ / "column.gif", work_ / "column.orig");
  const Outcome outcome = Brevia({"column.brv"}, {{"BREVIA_MAX_PIXELS", "60000"}});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_NE(outcome.out.find("100.00 %"), std::string::npos) << outcome.out;
  EXPECT_EQ(
      CompareRestored(ReadFirstImage(work_ / "column.orig"), ReadFirstImage(work_ / "column.gif")),
      "");
}

TEST_F(UnusualTest, PixelLimitRefusesLargerImagesBothWays) {
  Smooth("wide.gif", 400, 300);   // 120000 pixels, a payload of two blocks
  Smooth("small.gif", 200, 120);  // 24000 pixels, one block
  ASSERT_EQ(Brevia({"*.gif"}).status, 0);
  ASSERT_TRUE(FileExists(work_ / "small.brv"));
  ASSERT_EQ(rename((work_ / "wide.brv").c_str(), (work_ / "wide.keep").c_str()), 0);

  const std::vector<std::pair<std::string, std::string>> limit = {{"BREVIA_MAX_PIXELS", "1000"}};
  Outcome outcome = Brevia({"wide.gif"}, limit);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(AfterBanner(outcome),
            "    Compressing wide.gif to wide.brv...\n\r"
            "    'wide.gif': 400x300 pixels, more than the limit of 1000 pixels.\n\r");
  EXPECT_FALSE(FileExists(work_ / "wide.brv"));
  ExpectNoWorkingFiles();

  // Restoring: a payload within one block is restored and its BMP refused;
  // one of two blocks is refused while it is descrambled, before plica runs.
  ASSERT_EQ(rename((work_ / "wide.keep").c_str(), (work_ / "wide.brv").c_str()), 0);
  ASSERT_EQ(unlink((work_ / "small.gif").c_str()), 0);
  ASSERT_EQ(unlink((work_ / "wide.gif").c_str()), 0);
  outcome = Brevia({"small.brv", "wide.brv"}, limit);
  EXPECT_EQ(outcome.status, 2);
  const uint64_t payload = 1 + 10000 + 1 + (54 + 1024 + 1000 + 3 * 1000);
  EXPECT_EQ(AfterBanner(outcome),
            "\n\r    Decompressing small.brv to small.gif...\n\r"
            "    'small.brv': 200x120 pixels, more than the limit of 1000 pixels.\n\r"
            "\n\r    Decompressing wide.brv to wide.gif...\n\r"
            "    'wide.brv': it would restore to more than the " +
                std::to_string(payload) + " bytes that an image of at most 1000 pixels takes.\n\r");
  EXPECT_FALSE(FileExists(work_ / "small.gif"));
  EXPECT_FALSE(FileExists(work_ / "wide.gif"));
  ExpectNoWorkingFiles();

  // A packed file longer than any that a payload within the limit packs into
  // is refused before anything is written: here a sparse one of 1 GB.
  WriteFile(work_ / "sparse.brv", "");
  ASSERT_EQ(truncate((work_ / "sparse.brv").c_str(), 1L << 30), 0);
  outcome = Brevia({"sparse.brv"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(AfterBanner(outcome).find("'sparse.brv': it would restore to more than the "),
            std::string::npos)
      << outcome.out;
  EXPECT_FALSE(FileExists(work_ / "sparse.gif"));
  ExpectNoWorkingFiles();

  // A value that is no number changes nothing and says so.
  outcome = Brevia({"small.brv"}, {{"BREVIA_MAX_PIXELS", "lots"}});
  EXPECT_NE(outcome.out.find("BREVIA_MAX_PIXELS='lots' is no number of pixels; the limit stays "
                             "268435456.\n\r"),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(FileExists(work_ / "small.gif"));
}

TEST_F(UnusualTest, ResultIsNeverWrittenTwiceInARun) {
  Smooth("A.GIF", 200, 120);
  Smooth("a.gif", 120, 80);
  mkdir((work_ / "sub").c_str(), 0755);
  Smooth("sub/b.gif", 100, 60);
  Smooth("b.gif", 60, 40);
  const uint64_t sources[] = {FileHash(work_ / "A.GIF"), FileHash(work_ / "a.gif")};
  const Outcome outcome = Brevia({"*.gif", "sub/b.gif", "b.gif"});
  EXPECT_EQ(outcome.status, 2);
  const std::string out = AfterBanner(outcome);
  EXPECT_NE(out.find("\n\r    'a.brv' was already written from 'A.GIF' in this run; 'a.gif' is "
                     "passed over.\n\r"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\r    'b.brv' was already written from 'b.gif' in this run; 'sub/b.gif' "
                     "is passed over.\n\r"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\r    'b.brv' was already written from 'b.gif' in this run; 'b.gif' is "
                     "passed over.\n\r"),
            std::string::npos)
      << out;
  // Each result is counted once, and a.brv holds A.GIF's image.
  EXPECT_NE(out.find("Number of files reduced: 2\n\r"), std::string::npos) << out;
  ASSERT_EQ(rename((work_ / "A.GIF").c_str(), (work_ / "first").c_str()), 0);
  ASSERT_EQ(unlink((work_ / "a.gif").c_str()), 0);
  ASSERT_EQ(Brevia({"a.brv"}).status, 0);
  EXPECT_EQ(CompareRestored(ReadFirstImage(work_ / "first"), ReadFirstImage(work_ / "a.gif")), "");
  EXPECT_EQ(FileHash(work_ / "first"), sources[0]);
  ExpectNoWorkingFiles();
}

// A result whose write did not happen is not one this run wrote: the next
// source of the same name still makes it.
TEST_F(UnusualTest, ATargetNotWrittenIsStillMadeFromTheNextSource) {
  // a.brv restores to a payload the kit refuses (no BMP), A.BRV to an image.
  WriteFile(work_ / "payload", "WBM, and then no bitmap at all");
  ChildCommand plica;
  plica.program = Installed().plica;
  plica.cwd = work_.path();
  plica.args = {BREVIA_ACCESS_WORD, "i", "payload", "stream"};
  ASSERT_EQ(RunPiped(plica).status, 0);
  ASSERT_TRUE(Scramble((work_ / "stream").c_str(), (work_ / "a.brv").c_str()).ok);
  for (const char* name : {"payload", "stream", "results.dat"}) unlink((work_ / name).c_str());
  Smooth("src.gif");
  ASSERT_EQ(Brevia({"src.gif"}).status, 0);
  ASSERT_EQ(rename((work_ / "src.brv").c_str(), (work_ / "A.BRV").c_str()), 0);

  const Outcome outcome = Brevia({"a.brv", "A.BRV"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(AfterBanner(outcome),
            "\n\r    Decompressing a.brv to a.gif...\n\r    'a.brv': Invalid file format.\n\r"
            "\n\r    Decompressing a.brv to a.gif...100.00 %");
  EXPECT_EQ(CompareRestored(ReadFirstImage(work_ / "src.gif"), ReadFirstImage(work_ / "a.gif")),
            "");
  ExpectNoWorkingFiles();
}

TEST_F(UnusualTest, AnOverwriteForAllStillPassesOverASecondSource) {
  Smooth("A.GIF", 200, 120);
  Smooth("a.gif", 120, 80);
  WriteFile(work_ / "a.brv", "older");
  ChildCommand run = Command({"*.gif"});
  run.input = "a";
  const Outcome outcome = RunPiped(run);
  EXPECT_EQ(outcome.status, 2);
  const std::string out = AfterBanner(outcome);
  EXPECT_EQ(out.find("exists."), out.rfind("exists.")) << "asked once: " << out;
  EXPECT_NE(out.find("'a.brv' was already written from 'A.GIF'"), std::string::npos) << out;
}

TEST_F(UnusualTest, NotReducedListKeepsEveryNameWhole) {
  const std::vector<std::string> names = {"line\nfeed.gif", "back\\nslash.gif", "cr\r.gif",
                                          "plain.gif"};
  for (const std::string& name : names) Speck(name);
  const Outcome outcome = Brevia({"*.gif"});
  EXPECT_EQ(outcome.status, 0);
  std::string list = "\n\rThe following files were not reduced:\n\n\r";
  // In byte order: "back\nslash", "cr\r", "line\nfeed", "plain".
  for (const char* name : {"back\\nslash.gif", "cr\r.gif", "line\nfeed.gif", "plain.gif"})
    list += "    "s + name + "\n\r";
  const std::string out = AfterBanner(outcome);
  ASSERT_GE(out.size(), list.size());
  EXPECT_EQ(out.substr(out.size() - list.size()), list) << out;
  ExpectNoWorkingFiles();
}

TEST_F(UnusualTest, AFileNamedByManyPatternsIsListedAndCountedOnce) {
  Speck("s.gif");
  Speck("t.gif");
  const Outcome outcome = Brevia({"s.gif", "S*.gif", "./s.gif", "t.gif"});
  EXPECT_EQ(outcome.status, 0);
  const std::string out = AfterBanner(outcome);
  const std::string list =
      "\n\rThe following files were not reduced:\n\n\r    s.gif\n\r    t.gif\n\r";
  ASSERT_GE(out.size(), list.size());
  EXPECT_EQ(out.substr(out.size() - list.size()), list) << out;
  ExpectNoWorkingFiles();
}

TEST_F(UnusualTest, ControlCharactersInNamesAreQuestionMarksOnATerminal) {
  Speck("bell\x07title\x1b]0;x\x07.gif");
  Speck(
      "csi\xc2\x9b"
      "2J.gif");
  Speck("caf\xc3\xa9\x1b[31m.gif");
  Speck("new\nline.gif");
  ChildRun pty(Command({"*.gif"}), ChildRun::Via::kTerminal);
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 0);
  const std::string& out = outcome.out;
  for (const char* shown :
       {"Compressing bell?title?]0;x?.gif", "Compressing csi?2j.gif",
        "Compressing caf\xc3\xa9?[31m", "Compressing new?line.gif", "    new?line.gif\n\r"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << " in " << out;
  // Nothing of a name reaches the terminal as a control: no BEL, no OSC, no
  // C1 CSI, no line feed inside a name.
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[31m.gif"), std::string::npos);
  EXPECT_EQ(out.find("new\nline"), std::string::npos);
}

// The same for a name in the text of a write that failed: a restored GIF
// that a file-size limit stops (noise, whose GIF outgrows its BMP).
TEST_F(UnusualTest, ANameInAFailedWriteIsShownWithQuestionMarks) {
  Gif("src.gif", {.width = 200, .height = 150, .pattern = GifPattern::kNoise});
  ASSERT_EQ(Brevia({"src.gif"}).status, 0);
  ASSERT_EQ(rename((work_ / "src.brv").c_str(), (work_ / "bell\x07.brv").c_str()), 0);
  ChildCommand run = Command({"bell\x07.brv"});
  run.file_size_limit = 54 + 4 * 256 + 200 * 150 + 1000;
  ChildRun pty(run, ChildRun::Via::kTerminal);
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("Couldn't write 'bell?.gif': File too large."), std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.out.find('\x07'), std::string::npos) << outcome.out;
}

TEST_F(UnusualTest, SourcesFoundWithoutAListing) {
  // A later pattern over the current directory sees what the run wrote
  // there, although the same directory was listed before.
  mkdir((work_ / "originals").c_str(), 0755);
  Smooth("originals/photo.gif");
  Outcome outcome = Brevia({"*.brv", "originals/*.gif", "*.brv"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("\n\r    Couldn't process '*.brv'!\n\r"), std::string::npos);
  EXPECT_NE(outcome.out.find("    Decompressing photo.brv to photo.gif...100.00 %"),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(FileExists(work_ / "photo.gif"));

  // A name given exactly in a directory that can be entered but not listed.
  mkdir((work_ / "noread").c_str(), 0755);
  Smooth("noread/w.gif");
  ASSERT_EQ(chmod((work_ / "noread").c_str(), 0311), 0);
  ASSERT_EQ(chmod((work_ / "noread/w.gif").c_str(), 0644), 0);
  ASSERT_EQ(chmod(work_.path().c_str(), 0777), 0);
  ChildCommand run = Command({"noread/w.gif", "noread/*.gif"});
  run.unprivileged = true;
  outcome = RunPiped(run);
  chmod((work_ / "noread").c_str(), 0755);
  EXPECT_EQ(outcome.status, 2);
  const std::string out = AfterBanner(outcome);
  EXPECT_EQ(out.find("    Compressing w.gif to w.brv..."), 0u) << out;
  EXPECT_NE(out.find("\n\r    Couldn't process 'noread/*.gif'!\n\r"), std::string::npos) << out;
  EXPECT_TRUE(FileExists(work_ / "w.brv"));
}

TEST_F(UnusualTest, PackedFileAsLongAsItsGifIsNotReduced) {
  // The packed size of a GIF too small to shrink, found with plica by hand;
  // bytes after the trailer change nothing in the payload, so padding the
  // GIF to exactly that size, then one byte more, puts it on the edge.
  Speck("edge.gif");
  WriteFile(work_ / "payload", PayloadOf(work_.path(), work_ / "edge.gif"));
  ChildCommand plica;
  plica.program = Installed().plica;
  plica.cwd = work_.path();
  plica.args = {BREVIA_ACCESS_WORD, "i", "payload", "stream"};
  ASSERT_EQ(RunPiped(plica).status, 0);
  const long packed = FileSize(work_ / "stream");
  const std::string gif = ReadFile(work_ / "edge.gif");
  ASSERT_GT(packed, static_cast<long>(gif.size()));
  for (const char* name : {"payload", "stream", "results.dat"}) unlink((work_ / name).c_str());

  WriteFile(work_ / "edge.gif", gif + std::string(packed - gif.size(), '\0'));
  Outcome outcome = Brevia({"edge.gif"});
  EXPECT_EQ(AfterBanner(outcome),
            "    Compressing edge.gif to edge.brv...No reduction achieved!\n\r"
            "\n\rThe following files were not reduced:\n\n\r    edge.gif\n\r");
  EXPECT_FALSE(FileExists(work_ / "edge.brv"));

  WriteFile(work_ / "edge.gif", gif + std::string(packed + 1 - gif.size(), '\0'));
  outcome = Brevia({"edge.gif"});
  EXPECT_EQ(AfterBanner(outcome), "    Compressing edge.gif to edge.brv..." +
                                      SavedText(packed + 1, packed) +
                                      TotalsText(1, packed + 1, packed));
  EXPECT_EQ(FileSize(work_ / "edge.brv"), packed);
}

}  // namespace
