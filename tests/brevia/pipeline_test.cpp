// Program tests of both pipelines with the real plica: round trips checked
// with giflib, the statistics, the payload variants and damaged packed files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brevia/payload.h"
#include "brevia/run_report.h"
#include "brevia/whole_gif.h"
#include "brevia/work_files.h"
#include "program_helpers.h"

namespace {

using namespace std::string_literals;

// Adds to ProgramTest two ways to get packed files. Pack builds one from a payload made by hand,
// past brevia's own packing, so that a test can try payloads brevia would not write.
// CorpusRoundTrip lets brevia pack and restore real GIFs in a directory of its own and checks its
// text and files against what giflib reads.
class PipelineTest : public ProgramTest {
 protected:
  // plica by hand on a payload, then scrambled into a packed file.
  void Pack(const std::string& payload, const std::string& brv) {
    WriteFile(work_ / "payload", payload);
    ChildCommand run;
    run.program = Installed().plica;
    // The arguments name the payload and the stream without a directory, so plica has to run
    // inside work_ to find the one and leave the other where Scramble looks for it.
    run.cwd = work_.path();
    run.args = {BREVIA_ACCESS_WORD, "i", "payload", "stream"};
    // A failed ASSERT leaves Pack but not the test that called it, which goes on and then fails on
    // the packed file it lacks.
    ASSERT_EQ(RunPiped(run).status, 0);
    ASSERT_TRUE(Scramble((work_ / "stream").c_str(), (work_ / brv).c_str()).ok);
    // Clears what the helper and plica made, so that the later checks for working files see what
    // brevia leaves behind.
    unlink((work_ / "payload").c_str());
    unlink((work_ / "stream").c_str());
    unlink((work_ / kResultsFile).c_str());
  }
  std::map<std::string, long> CorpusRoundTrip(const std::vector<std::string>& options,
                                              const std::string& packed_dir);
};

// Packs every corpus GIF in the directory `packed` under work_ with brevia
// and the options, restores them with a plain brevia, and checks every file;
// gives the sizes of the packed files.
std::map<std::string, long> PipelineTest::CorpusRoundTrip(const std::vector<std::string>& options,
                                                          const std::string& packed_dir) {
  const std::string corpus = BREVIA_CORPUS_DIR;
  std::map<std::string, long> sizes;
  std::vector<std::string> names;
  for (const std::string& gif : GifsIn(corpus))
    names.push_back(std::filesystem::path(gif).filename().string());
  // An ASSERT needs a function that returns void, so this helper, which returns the sizes, uses
  // EXPECT throughout.
  EXPECT_FALSE(names.empty());
  std::map<std::string, uint64_t> hashes;
  // Taken before the first run, to show at the end that packing left the sources as they were.
  for (const std::string& name : names) hashes[name] = FileHash(corpus + "/" + name);

  // The sources stay in the corpus and the packed files land here, in the working directory of the
  // run. A directory for each call keeps a plain and a --best run apart.
  const std::string dir = work_ / packed_dir;
  mkdir(dir.c_str(), 0755);
  ChildCommand pack = run_;
  pack.cwd = dir;
  pack.args = options;
  pack.args.push_back(corpus + "/*.gif");
  const Outcome packed = RunPiped(pack);
  // The corpus holds files brevia refuses: each is a line on standard error.
  EXPECT_EQ(packed.status, packed.err.empty() ? 0 : 2) << packed.out;
  // A restored GIF has the name of its source, so it gets a directory of its own.
  const std::string restored_dir = dir + "/restored";
  mkdir(restored_dir.c_str(), 0755);
  ChildCommand restore = run_;
  restore.cwd = restored_dir;
  restore.args = {dir + "/*.brv"};
  const Outcome restored = RunPiped(restore);
  // Restoring must succeed outright, even where packing refused some files, because those left no
  // packed file to restore.
  EXPECT_EQ(restored.status, 0) << restored.out;

  // These add up the same figures as brevia's closing statistics, where files that did not shrink
  // are left out.
  int reduced = 0;
  long before = 0, after = 0;
  std::string not_reduced;
  // Each file falls into one of five outcomes, and the order of the tests counts: a GIF that is
  // animated and also transparent is expected to be refused for its several images, so that is
  // asked first.
  for (const std::string& name : names) {
    // Cuts the four characters of ".gif": "pillow-star.gif" gives "pillow-star".
    const std::string base = name.substr(0, name.size() - 4);
    const std::string source = corpus + "/" + name;
    const FirstImage original = ReadFirstImage(source);
    if (!original.ok) {
      // What giflib cannot read is no GIF to pack.
      EXPECT_NE(packed.out.find("\n\r    '" + name + "': Invalid file format.\n\r"),
                std::string::npos)
          << name;
      EXPECT_FALSE(FileExists(dir + "/" + (base + ".brv"))) << name;
    } else if (original.images > 1) {
      // An animation is not cut to its first frame: it is refused whole.
      EXPECT_NE(packed.out.find("\n\r    '" + name + "': Can't handle multi-image GIF files.\n\r"),
                std::string::npos)
          << name;
      EXPECT_FALSE(FileExists(dir + "/" + (base + ".brv"))) << name;
    } else if (const ViewerLoss loss = LossOfFirstImage(original); loss != ViewerLoss::kNone) {
      // Neither is what the restored GIF would show otherwise.
      static const char* const kReason[] = {"", "transparent GIF files",
                                            "GIF files whose image is not at 0,0",
                                            "GIF files whose screen is not the image's size"};
      // The value of loss is the index, so kReason must keep the order of the ViewerLoss enum.
      // kNone does not come this far, which is why its entry is empty.
      EXPECT_NE(packed.out.find("\n\r    '" + name + "': Can't handle " +
                                kReason[static_cast<int>(loss)] + ".\n\r"),
                std::string::npos)
          << name;
      EXPECT_FALSE(FileExists(dir + "/" + (base + ".brv"))) << name;
    } else if (FileExists(dir + "/" + (base + ".brv"))) {
      ++reduced;
      sizes[name] = FileSize(dir + "/" + base + ".brv");
      before += FileSize(source);
      after += FileSize(dir + "/" + (base + ".brv"));
      // CompareRestored gives an empty text when the two images agree, and otherwise the text
      // shown in the failure.
      EXPECT_EQ(CompareRestored(original, ReadFirstImage(restored_dir + "/" + base + ".gif")), "")
          << name;
    } else {
      // Collected in the order of names and later looked for as one block, so brevia must list the
      // files in that same order.
      not_reduced += "    " + name + "\n\r";
      EXPECT_NE(packed.out.find("    Compressing " + name + " to " + base +
                                ".brv...No reduction achieved!\n\r"),
                std::string::npos)
          << name;
    }
    // Holds for each outcome, refused files included.
    EXPECT_EQ(FileHash(source), hashes[name]) << name;
  }
  // If nothing had shrunk, no image would have been compared and the loop would prove little.
  EXPECT_GT(reduced, 0);
  if (reduced > 0) {
    EXPECT_NE(packed.out.find(TotalsText(reduced, before, after)), std::string::npos) << packed.out;
  }
  if (!not_reduced.empty()) {
    EXPECT_NE(packed.out.find("\n\rThe following files were not reduced:\n\n\r" + not_reduced),
              std::string::npos);
  }
  ExpectNoWorkingFiles(dir);
  ExpectNoWorkingFiles(restored_dir);
  return sizes;
}

TEST_F(PipelineTest, EveryCorpusGifComesBackWithItsImageAndComment) {
  // The corpus may be absent where the tests run; the test is then skipped, not failed.
  if (!std::filesystem::is_directory(BREVIA_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
  CorpusRoundTrip({}, "plain");
}

// --best packs with plica's strongest encoder: every packed file is at most
// as long as a plain run makes it, and a plain brevia restores it.
TEST_F(PipelineTest, BestPacksEveryCorpusGifNoLongerAndAPlainRunRestoresIt) {
  if (!std::filesystem::is_directory(BREVIA_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
  const std::map<std::string, long> plain = CorpusRoundTrip({}, "plain");
  const std::map<std::string, long> best = CorpusRoundTrip({"--best"}, "best");
  // Summed over files that both runs shrank, so that the two totals cover the same GIFs.
  long plain_total = 0, best_total = 0;
  for (const auto& [name, size] : best) {
    // A file plain packing could not shrink may shrink now; none grows.
    if (!plain.count(name)) continue;
    EXPECT_LE(size, plain.at(name)) << name;
    plain_total += plain.at(name);
    best_total += size;
  }
  // The best run must shrink at least as many files, and the next check asks for a real gain in
  // total, since equal sizes would satisfy the comparison of single files.
  EXPECT_GE(best.size(), plain.size());
  EXPECT_LT(best_total, plain_total);
}

TEST_F(PipelineTest, ExactTextOfARunThatShrinksOneFileAndNotAnother) {
  // The smooth picture is there to shrink, the tiny speck to fail at it.
  Gif("smooth.gif", SmoothGif(200, 120));
  Gif("speck.gif", {.width = 8, .height = 8, .globalBits = 8, .pattern = GifPattern::kSpeck});
  const uint64_t a = FileHash(work_ / "smooth.gif"), b = FileHash(work_ / "speck.gif");

  // shrinks says that smooth.gif is among the arguments, lists that speck.gif is. The expected
  // text is put together from these two flags.
  struct Case {
    std::vector<std::string> args;
    bool shrinks, lists;
  } cases[] = {{{"smooth.gif", "speck.gif"}, true, true},
               {{"speck.gif"}, false, true},
               {{"smooth.gif"}, true, false}};
  for (const Case& c : cases) {
    // Removes the packed file of an earlier round, so that one found after the run was made by
    // that run.
    unlink((work_ / "smooth.brv").c_str());
    const Outcome outcome = Brevia(c.args);
    EXPECT_EQ(outcome.status, 0);
    std::string expected;
    // With speck.gif alone there is no smooth.brv, and its size is then not used.
    const long gif = FileSize(work_ / "smooth.gif"), brv = FileSize(work_ / "smooth.brv");
    if (c.shrinks) {
      ASSERT_GT(brv, 0);
      expected += "    Compressing smooth.gif to smooth.brv..." + SavedText(gif, brv);
    }
    if (c.lists) expected += "    Compressing speck.gif to speck.brv...No reduction achieved!\n\r";
    // Totals appear when at least one file shrank, the list when at least one did not. For
    // speck.gif alone the text is its own line and then the list, with no totals between.
    if (c.shrinks) expected += TotalsText(1, gif, brv);
    if (c.lists) expected += "\n\rThe following files were not reduced:\n\n\r    speck.gif\n\r";
    EXPECT_EQ(AfterBanner(outcome), expected);
    EXPECT_FALSE(FileExists(work_ / "speck.brv"));
    ExpectNoWorkingFiles(work_.path());
  }
  EXPECT_EQ(FileHash(work_ / "smooth.gif"), a);
  EXPECT_EQ(FileHash(work_ / "speck.gif"), b);
}

TEST_F(PipelineTest, ColoursOfSavingsAndTotalsOnATerminal) {
  Gif("smooth.gif", SmoothGif(200, 48));
  ChildCommand run = run_;
  run.args = {"smooth.gif"};
  const uint64_t source = FileHash(work_ / "smooth.gif");
  // Run on a terminal, not through a pipe, because the colour sequences are what is checked here.
  ChildRun pty(run, ChildRun::Via::kTerminal);
  const Outcome outcome = pty.Finish();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(FileHash(work_ / "smooth.gif"), source);
  const long gif = FileSize(work_ / "smooth.gif"), brv = FileSize(work_ / "smooth.brv");
  // plica hands the terminal back in its default attributes: brevia sends its
  // background and colour again before it goes on.
  EXPECT_NE(outcome.out.find("\x1b[40m" + Sgr(3) + Sgr(2) + SavedText(gif, brv) + Sgr(3)),
            std::string::npos)
      << outcome.out;
  // The totals have their own colour, and the one after them is set at once, so that later text
  // does not inherit it.
  EXPECT_NE(outcome.out.find(Sgr(9) + TotalsText(1, gif, brv) + Sgr(15)), std::string::npos);
}

// A payload to pack by hand and its expected fate. version and comment describe the restored GIF,
// not the head, and are looked at if restores is true.
struct PayloadCase {
  const char* name;
  std::string head;  // what comes before the BMP ("" with no BMP: the whole payload)
  bool with_bmp;
  bool restores;
  int version;
  std::string comment;
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes from WithParamInterface because PipelineTest already has the GoogleTest base
// class; TestWithParam would bring in a second one.
class PayloadVariantTest : public PipelineTest,
                           public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadVariantTest, RestoresOrIsRefused) {
  const PayloadCase& c = GetParam();
  Gif("src.gif",
      {.version = 87, .width = 64, .height = 48, .globalBits = 4, .pattern = GifPattern::kBands});
  const std::string payload = PayloadOf(work_.path(), work_ / "src.gif");
  // The head of a version 87 payload is a single byte, so substr(1) below is exactly the BMP. If
  // this did not hold, the cases would be packed with a wrong image.
  ASSERT_EQ(payload.substr(0, 3),
            "\x57"
            "BM");
  Pack(c.head + (c.with_bmp ? payload.substr(1) : ""), "x.brv");
  const uint64_t before = FileHash(work_ / "x.brv");
  const Outcome outcome = Brevia({"x.brv"});
  // A refused file makes the run end with 2, as it does in the other tests of this file.
  EXPECT_EQ(outcome.status, c.restores ? 0 : 2);
  EXPECT_EQ(FileHash(work_ / "x.brv"), before);
  ExpectNoWorkingFiles(work_.path());
  if (!c.restores) {
    EXPECT_EQ(AfterBanner(outcome),
              "\n\r    Decompressing x.brv to x.gif...\n\r    'x.brv': Invalid file format.\n\r");
    EXPECT_FALSE(FileExists(work_ / "x.gif"));
    return;
  }
  EXPECT_EQ(AfterBanner(outcome), "\n\r    Decompressing x.brv to x.gif...100.00 %");
  const FirstImage restored = ReadFirstImage(work_ / "x.gif");
  const FirstImage source = ReadFirstImage(work_ / "src.gif");
  ASSERT_TRUE(restored.ok);
  EXPECT_EQ(restored.version, c.version);
  // A GIF without a comment and one with an empty comment count as the same here.
  EXPECT_EQ(restored.comment.value_or(""), c.comment);
  // The BMP was made from src.gif, so its pixels are the measure whatever head was put before it.
  EXPECT_EQ(restored.pixels, source.pixels);
}

const std::string k9999(9999, 'k'), k10000(10000, 'k');

// A version byte from 0 to 99 is accepted, and in these cases values other than 89 restore as 87:
// 0x2a is 42 and gives 87, as do 0 and 99, while 0x64 is 100 and is refused. Where one byte too
// many follows the 10000th letter, the BMP starts one place late, no longer opens with "BM", and
// the file is invalid.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadVariantTest,
    ::testing::Values(PayloadCase{"v87", "\x57", true, true, 87, ""},
                      PayloadCase{"v89_no_comment", "\x59\x00"s, true, true, 89, ""},
                      PayloadCase{"v89_comment_9999", "\x59" + k9999 + '\0', true, true, 89, k9999},
                      // At 10000 the zero byte is taken for the BMP's first byte.
                      PayloadCase{"v89_comment_10000", "\x59" + k10000 + '\0', true, false, 0, ""},
                      // Past 10000 the BMP is taken to begin right after the bound.
                      PayloadCase{"v89_10000_then_bmp", "\x59" + k10000, true, true, 89, k10000},
                      PayloadCase{"v89_10001_then_bmp", "\x59" + k10000 + "k", true, false, 0, ""},
                      // brevia writes the two digits of the signature, 0 to 99
                      // (a GIF90a gives 90); any other byte is no payload it wrote.
                      PayloadCase{"version_42", "\x2a", true, true, 87, ""},
                      PayloadCase{"version_0", "\x00"s, true, true, 87, ""},
                      PayloadCase{"version_99", "\x63", true, true, 87, ""},
                      PayloadCase{"version_100", "\x64", true, false, 0, ""},
                      PayloadCase{"version_255", "\xff", true, false, 0, ""},
                      PayloadCase{"empty", "", false, false, 0, ""},
                      PayloadCase{"version_only", "\x59", false, false, 0, ""},
                      PayloadCase{"ends_in_comment",
                                  "\x59"
                                  "abc",
                                  false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, DamagedPackedFilesAreInvalidAndTheRunGoesOn) {
  Gif("src.gif", SmoothGif(300, 200));
  ASSERT_EQ(Brevia({"src.gif"}).status, 0);
  const std::string good = ReadFile(work_ / "src.brv");
  ASSERT_GT(good.size(), 8u);
  std::string flipped_length = good;
  // The first two bytes are the length of the first frame. The second is scrambled as well, but a
  // change of bits before descrambling still gives another length.
  flipped_length[0] ^= 0x5A;
  flipped_length[1] ^= 0xA5;
  std::string flipped_inside = good;
  // Inverts eight bytes starting a third of the way in, so the damage lies in the data and not in
  // the first length.
  for (size_t i = good.size() / 3; i < good.size() / 3 + 8; ++i) flipped_inside[i] ^= 0xFF;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut by one byte", good.substr(0, good.size() - 1)},
      {"frame length flipped", flipped_length},
      {"bytes flipped inside", flipped_inside},
      {"not a packed file", "This is a text file, not a packed file.\n"},
      {"a GIF named brv", ReadFile(work_ / "src.gif")},
  };
  // The good file comes second, which shows that a damaged one does not stop the run, while the
  // exit status still reports it.
  for (const Case& c : cases) {
    WriteFile(work_ / "bad.brv", c.bytes);
    WriteFile(work_ / "good.brv", good);
    // Removes the results of the round before, so that a restored good.gif belongs to this round
    // and a missing bad.gif means something.
    unlink((work_ / "bad.gif").c_str());
    unlink((work_ / "good.gif").c_str());
    const Outcome outcome = Brevia({"bad.brv", "good.brv"});
    EXPECT_EQ(outcome.status, 2) << c.name;
    EXPECT_EQ(
        AfterBanner(outcome),
        "\n\r    Decompressing bad.brv to bad.gif...\n\r    'bad.brv': Invalid file format.\n\r"
        "\n\r    Decompressing good.brv to good.gif...100.00 %")
        << c.name;
    EXPECT_FALSE(FileExists(work_ / "bad.gif")) << c.name;
    // Refusing a file must not alter or delete it.
    EXPECT_EQ(ReadFile(work_ / "bad.brv"), c.bytes) << c.name;
    EXPECT_EQ(
        CompareRestored(ReadFirstImage(work_ / "src.gif"), ReadFirstImage(work_ / "good.gif")), "");
    ExpectNoWorkingFiles(work_.path());
  }
}

// A whole-GIF payload, packed by plica as any payload is, restores to the
// very file, animation, transparency and placement included, with the packed
// file's time and mode; damaged, it is refused as a plain one is.
TEST_F(PipelineTest, WholeGifPayloadRestoresTheVeryFile) {
  // Kept as bytes in memory, because src.gif is written anew in each round.
  std::vector<std::string> gifs;
  // Brings together what normal packing refuses, as CorpusRoundTrip checks: a second image,
  // transparency, and an image that does not start at 0,0 or fill the screen. It adds interlacing
  // and a closing comment, which are easily lost when a GIF is built anew.
  GifRecipe recipe = SmoothGif(120, 80);
  recipe.left = 3, recipe.screenHeight = 90, recipe.transparent = 2, recipe.secondImage = true,
  recipe.interlace = true, recipe.commentsAtEnd = {"after"};
  Gif("made.gif", recipe);
  gifs.push_back(ReadFile(work_ / "made.gif"));
  // Without the corpus the test still runs on the GIF made here.
  if (std::filesystem::is_directory(BREVIA_CORPUS_DIR)) {
    for (const char* name : {"pillow-star.gif", "wuffs-animated-red-blue.gif",
                             "classic-lamp-640x480-gray256-il-89a.gif"})
      gifs.push_back(ReadFile(std::string(BREVIA_CORPUS_DIR) + "/" + name));
  }
  for (const std::string& gif : gifs) {
    WriteFile(work_ / "src.gif", gif);
    ASSERT_EQ(
        ConvertGifToWhole((work_ / "src.gif").c_str(), (work_ / "whole").c_str(), PayloadLimit()),
        kConvertDone);
    // The payload stays in memory, for Pack and for the size expected from --list, so its file can
    // go before brevia runs.
    const std::string payload = ReadFile(work_ / "whole");
    unlink((work_ / "whole").c_str());
    Pack(payload, "x.brv");
    // A mode that a newly created file would hardly get by default, so finding it on x.gif shows
    // that it was copied from the packed file.
    ASSERT_EQ(chmod((work_ / "x.brv").c_str(), 0604), 0);
    // The first entry is the access time, the second the modification time. Its 5000 nanoseconds
    // show that the fraction of a second is carried over too. Both are set after Pack, since
    // writing the file would change them.
    const struct timespec times[2] = {{1234567890, 0}, {1234567890, 5000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (work_ / "x.brv").c_str(), times, 0), 0);
    unlink((work_ / "x.gif").c_str());
    const Outcome outcome = Brevia({"x.brv"});
    EXPECT_EQ(AfterBanner(outcome), "\n\r    Decompressing x.brv to x.gif...100.00 %");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
    EXPECT_TRUE(ReadFile(work_ / "x.gif") == gif) << "not the very file";
    struct stat facts;
    ASSERT_EQ(stat((work_ / "x.gif").c_str(), &facts), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(facts.st_mode & 07777, 0604u);
    EXPECT_EQ(facts.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(facts.st_mtim.tv_nsec, 5000);
    ExpectNoWorkingFiles(work_.path());
    // The line gives three sizes: the packed file, the payload inside it and the GIF it restores
    // to.
    const std::string listed = "x.brv: " + std::to_string(FileSize(work_ / "x.brv")) +
                               " bytes, payload " + std::to_string(payload.size()) +
                               "; the whole GIF, " + std::to_string(gif.size()) + " bytes";
    EXPECT_EQ(AfterBanner(Brevia({"--test", "x.brv"})), "\n\r    Testing x.brv...OK\n\r");
    EXPECT_NE(AfterBanner(Brevia({"--list", "x.brv"})).find(listed), std::string::npos);

    // Damage that the stream shows, as the plain payload's test makes it.
    const std::string good = ReadFile(work_ / "x.brv");
    std::string flipped_length = good;
    flipped_length[0] ^= 0x5A;
    flipped_length[1] ^= 0xA5;
    // Cut in half, short of its last byte, or with a false first length: each must be refused with
    // the same text and leave no GIF, not even a partial one.
    for (const std::string& bad :
         {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), flipped_length}) {
      WriteFile(work_ / "bad.brv", bad);
      const Outcome refused = Brevia({"bad.brv"});
      EXPECT_EQ(AfterBanner(refused),
                "\n\r    Decompressing bad.brv to bad.gif...\n\r    'bad.brv': Invalid file "
                "format.\n\r");
      EXPECT_FALSE(FileExists(work_ / "bad.gif"));
      ExpectNoWorkingFiles(work_.path());
    }
  }
}

}  // namespace
