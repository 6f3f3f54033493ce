// Program tests of the file loop: what patterns find, how names are taken
// apart, and the overwrite question. plica is a stand-in here that copies its
// input (so no pack ever shrinks), which keeps these tests about the loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_helpers.h"

namespace {

class LoopTest : public ProgramTest {
 protected:
  void SetUp() override { UseStandIn(kCopyingPlica); }
};

TEST_F(LoopTest, NamesThatFindNothingOrCannotBeHandled) {
  // The directory and the dot file both end in .gif, yet '*.GIF' must answer as if nothing
  // matched: neither counts as a file to process, whether named outright or through a pattern.
  mkdir((work_ / "d.gif").c_str(), 0755);
  WriteFile(work_ / ".hidden.gif", "GIF89a");
  WriteFile(work_ / "README", "text");
  WriteFile(work_ / "x.txt", "text");
  // 'y.' has a dot with nothing after it, so it gets the answer for an unknown extension, while
  // README, with no dot at all, is told that it needs one.
  WriteFile(work_ / "y.", "text");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"nothing*.gif"}, "\n\r    Couldn't process 'nothing*.gif'!\n\r"},
      {{"d.gif"}, "\n\r    Couldn't process 'd.gif'!\n\r"},
      {{".hidden.gif"}, "\n\r    Couldn't process '.hidden.gif'!\n\r"},
      {{"*.GIF"}, "\n\r    Couldn't process '*.GIF'!\n\r"},
      {{"README"}, "    File 'readme' must have an extension of 'gif'.\n\r"},
      {{"x.txt"}, "Don't know what to do with 'x.txt'.\n"},
      {{"y."}, "Don't know what to do with 'y.'.\n"},
      // Matching ignores case; the loop goes on with the next argument.
      {{"nothing", "X.TXT", "README"},
       "\n\r    Couldn't process 'nothing'!\n\r"
       "Don't know what to do with 'x.txt'.\n"
       "    File 'readme' must have an extension of 'gif'.\n\r"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Brevia(c.args);
    // The last row mixes three kinds of failure, and the status is still a single 2.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(AfterBanner(outcome), c.out) << c.args[0];
  }
}

// Only the last extension is exchanged, so Two.Dots.Gif aims at two.dots.brv. The hash is read
// back under the capital name, which also shows that the source was not renamed.
TEST_F(LoopTest, CapitalNamesAreHandledInLowerCase) {
  Gif("PHOTO.GIF");
  Gif("Two.Dots.Gif");
  const uint64_t before = FileHash(work_ / "PHOTO.GIF");
  const Outcome outcome = Brevia({"*.gif"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("    Compressing photo.gif to photo.brv..."), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("    Compressing two.dots.gif to two.dots.brv..."), std::string::npos);
  // With a copying plica nothing shrinks: both are listed, by their lower-case names.
  EXPECT_NE(
      outcome.out.find(
          "\n\rThe following files were not reduced:\n\n\r    photo.gif\n\r    two.dots.gif\n\r"),
      std::string::npos);
  EXPECT_EQ(FileHash(work_ / "PHOTO.GIF"), before);
  // A pack without gain leaves no result, though the status is 0: not reduced does not count as
  // failed.
  EXPECT_FALSE(FileExists(work_ / "photo.brv"));
  ExpectNoWorkingFiles();
}

TEST_F(LoopTest, PatternInAnotherDirectoryReadsThereAndWritesHere) {
  mkdir((work_ / "sub").c_str(), 0755);
  Gif("sub/PIC.GIF");
  // The packed file is named differently from the GIF inside it, so the test can tell that the
  // restored name comes from OTHER.BRV and not from PIC.GIF.
  ASSERT_TRUE(MakeCopiedPacked(work_ / "sub", work_ / "sub/PIC.GIF", "OTHER.BRV"));
  const uint64_t packed = FileHash(work_ / "sub/OTHER.BRV");
  const Outcome outcome = Brevia({"sub/*.brv"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(AfterBanner(outcome), "\n\r    Decompressing other.brv to other.gif...100.00 %");
  // The result belongs in the directory brevia runs in, not next to the packed file it was read
  // from.
  EXPECT_TRUE(FileExists(work_ / "other.gif"));
  EXPECT_FALSE(FileExists(work_ / "sub/other.gif"));
  EXPECT_EQ(FileHash(work_ / "sub/OTHER.BRV"), packed);
  EXPECT_EQ(
      CompareRestored(ReadFirstImage(work_ / "sub/PIC.GIF"), ReadFirstImage(work_ / "other.gif")),
      "");
}

TEST_F(LoopTest, LongNamesAndDeepPathsWork) {
  std::string deep = work_.path();
  // Twelve levels of a slash and 90 letters add 1092 characters to the path. Each level is made by
  // itself because mkdir does not create missing parents.
  for (int i = 0; i < 12; ++i) {
    deep += "/" + std::string(90, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  // With its extension the name has 244 characters, close to the usual limit of 255 for one name,
  // so a short fixed buffer for names or paths would show up here.
  const std::string base(240, 'L');
  ASSERT_TRUE(WriteGif(deep + "/" + base + ".GIF", SmoothGif()));
  const uint64_t before = FileHash(deep + "/" + base + ".GIF");
  const std::string lower(240, 'l');
  const Outcome outcome = Brevia({deep + "/*.gif"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("    Compressing " + lower + ".gif to " + lower +
                             ".brv...No reduction achieved!\n\r"),
            std::string::npos)
      << outcome.out;
  // The list of files not reduced holds the whole name on its line.
  EXPECT_NE(
      outcome.out.find("\n\rThe following files were not reduced:\n\n\r    " + lower + ".gif\n\r"),
      std::string::npos);
  EXPECT_EQ(FileHash(deep + "/" + base + ".GIF"), before);
}

// Restoring a.brv over an existing a.gif, with the answers piped in.
TEST_F(LoopTest, OverwriteQuestionAnswers) {
  // Expected output holds this text once even when keys are ignored first: a wrong key neither
  // repeats the question nor prints anything.
  const std::string question = "    'a.gif' exists.  Do you want to write over it?(y,n,a)\n\r";
  const std::string restoring = "\n\r    Decompressing a.brv to a.gif...100.00 %";
  struct Case {
    const char* name;
    std::string keys;
    std::string out;
    bool written;
  } cases[] = {
      {"n keeps", "n", question, false},
      {"N keeps", "N", question, false},
      {"end of input keeps", "", question, false},
      {"other keys ignored, then n",
       "x7 q\x1b"
       "n",
       question, false},
      {"y writes", "y", question + restoring, true},
      {"Y after ignored keys writes", "zzY", question + restoring, true},
      {"a writes", "a", question + restoring, true},
  };
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  for (const Case& c : cases) {
    // Put back for every case, because a case that writes leaves a restored GIF here. The later
    // check relies on this exact text: a.gif differs from it only if the run wrote the file.
    WriteFile(work_ / "a.gif", "older a.gif");
    const uint64_t packed = FileHash(work_ / "a.brv");
    const Outcome outcome = Brevia({"a.brv"}, c.keys);
    // No answer at all passes the file over; a choice keeps it.
    EXPECT_EQ(outcome.status, c.keys.empty() ? 2 : 0) << c.name;
    EXPECT_EQ(AfterBanner(outcome), c.out) << c.name;
    EXPECT_EQ(ReadFile(work_ / "a.gif") != "older a.gif", c.written) << c.name;
    EXPECT_EQ(FileHash(work_ / "a.brv"), packed) << c.name;
  }
}

TEST_F(LoopTest, AnswerAllCoversLaterTargetsInBothDirections) {
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  Gif("b.gif");
  // When packing, the question mark follows the choices; when restoring, it precedes them. The
  // tests match each wording exactly.
  const std::string pack_question = "    'b.brv' exists.  Do you want to write over it(y,n,a)?\n\r";
  const std::string restore_question =
      "    'a.gif' exists.  Do you want to write over it?(y,n,a)\n\r";
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::string first_question, second_question;
  } cases[] = {
      {{"a.brv", "b.gif"}, "a", restore_question, pack_question},
      {{"b.gif", "a.brv"}, "A", pack_question, restore_question},
  };
  for (const Case& c : cases) {
    // Both targets are made anew, since the first order replaces a.gif and deletes b.brv; without
    // them the second order would have nothing to ask about.
    WriteFile(work_ / "a.gif", "older a.gif");
    WriteFile(work_ / "b.brv", "older b.brv");
    const uint64_t gif = FileHash(work_ / "b.gif"), brv = FileHash(work_ / "a.brv");
    // One key is piped for two existing targets. Were the second question asked, it would meet the
    // end of input, keep the file and turn the status into 2.
    const Outcome outcome = Brevia(c.args, c.keys);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(c.first_question), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(c.second_question), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Decompressing a.brv to a.gif...100.00 %"), std::string::npos);
    EXPECT_NE(outcome.out.find("    Compressing b.gif to b.brv...No reduction achieved!\n\r"),
              std::string::npos);
    // Written over, then (no gain) deleted.
    EXPECT_FALSE(FileExists(work_ / "b.brv"));
    EXPECT_NE(ReadFile(work_ / "a.gif"), "older a.gif");
    EXPECT_EQ(FileHash(work_ / "b.gif"), gif);
    EXPECT_EQ(FileHash(work_ / "a.brv"), brv);
  }
}

// A result replaces its target whole; in place of a link or a directory that
// is never what was meant, so such a target is refused before the question.
TEST_F(LoopTest, TargetThatIsALinkOrADirectoryIsRefusedBeforeTheQuestion) {
  // Two restores and one pack, so the refusal is checked in both directions.
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "b.brv"));
  Gif("c.gif");
  WriteFile(work_ / "kept.gif", "kept");
  // This link points at nothing: writing through it would create elsewhere.gif. The next one
  // points at a real file, whose content would be lost.
  ASSERT_EQ(symlink("elsewhere.gif", (work_ / "a.gif").c_str()), 0);
  ASSERT_EQ(symlink("kept.gif", (work_ / "b.gif").c_str()), 0);
  ASSERT_EQ(mkdir((work_ / "c.brv").c_str(), 0755), 0);
  // A yes is ready for each target, so the refusals cannot come from a missing answer.
  const Outcome outcome = Brevia({"a.brv", "b.brv", "c.gif"}, "yyy");
  EXPECT_EQ(AfterBanner(outcome),
            "\n\r    'a.gif' is not a regular file; it is not written over.\n\r"
            "\n\r    'b.gif' is not a regular file; it is not written over.\n\r"
            "\n\r    'c.brv' is not a regular file; it is not written over.\n\r");
  EXPECT_FALSE(FileExists(work_ / "elsewhere.gif"));
  EXPECT_EQ(ReadFile(work_ / "kept.gif"), "kept");
  struct stat facts;
  // lstat looks at the link itself; stat would follow it to kept.gif and could not tell whether
  // the link had been replaced.
  EXPECT_TRUE(lstat((work_ / "b.gif").c_str(), &facts) == 0 && S_ISLNK(facts.st_mode));
  EXPECT_TRUE(stat((work_ / "c.brv").c_str(), &facts) == 0 && S_ISDIR(facts.st_mode));
}

// Here a.brv is a link to the very GIF being packed, so writing through it would destroy the
// source. The message differs from the one for other links: being the source is reported as such.
// Neither a single yes nor an answer for all overrides it.
TEST_F(LoopTest, TargetThatIsTheSourceItselfIsNeverWritten) {
  Gif("a.gif");
  ASSERT_EQ(symlink("a.gif", (work_ / "a.brv").c_str()), 0);
  const uint64_t before = FileHash(work_ / "a.gif");
  for (const char* keys : {"y", "a"}) {
    const Outcome outcome = Brevia({"a.gif"}, keys);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.out.find("'a.brv' is 'a.gif' itself"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("Compressing"), std::string::npos);
    EXPECT_EQ(FileHash(work_ / "a.gif"), before);
  }
}

// A FIFO in the target's place is refused without a question, whatever the
// answers, and the run goes on: opening it for writing would hold the run for
// ever.
TEST_F(LoopTest, TargetThatIsAFifoIsRefused) {
  Gif("src.gif");
  ASSERT_TRUE(MakeCopiedPacked(work_.path(), work_ / "src.gif", "a.brv"));
  Gif("a.gif");
  Gif("b.gif");
  struct Case {
    const char* name;
    std::string arg, target;
  } cases[] = {
      {"packing", "a.gif", "a.brv"},
      {"restoring", "a.brv", "a.gif"},
  };
  for (const Case& c : cases) {
    // The real target steps aside so that the FIFO can take its name, and is put back after the
    // case. The order matters: a.brv, the target of the first case, is the source of the second.
    ASSERT_EQ(rename((work_ / c.target).c_str(), (work_ / "kept").c_str()), 0) << c.name;
    ASSERT_EQ(mkfifo((work_ / c.target).c_str(), 0644), 0) << c.name;
    for (const char* keys : {"y", "a"}) {
      // b.gif follows the refused name to show that the loop goes on to the next argument.
      const Outcome outcome = Brevia({c.arg, "b.gif"}, keys);
      EXPECT_EQ(outcome.status, 2) << c.name;
      // Position 0 means that the output starts with the refusal and that b.gif's line comes
      // directly after it, with no question in between.
      EXPECT_EQ(
          AfterBanner(outcome).find("\n\r    '" + c.target +
                                    "' is not a regular file; it is not written over.\n\r"
                                    "    Compressing b.gif to b.brv...No reduction achieved!\n\r"),
          0u)
          << c.name << outcome.out;
      // This covers b.brv too: each run deletes its result without gain, so the next run finds
      // none to ask about.
      EXPECT_EQ(outcome.out.find("exists."), std::string::npos) << c.name;
      struct stat info;
      EXPECT_TRUE(lstat((work_ / c.target).c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
          << c.name;
    }
    ASSERT_EQ(unlink((work_ / c.target).c_str()), 0) << c.name;
    ASSERT_EQ(rename((work_ / "kept").c_str(), (work_ / c.target).c_str()), 0) << c.name;
  }
}

}  // namespace
