// Program tests of --max with the real plica: every corpus GIF, animations and
// broken ones included, packs and restores to the very file with its time and
// mode, and the first frame of every --max file is one that a decoder of the
// plain methods refuses, so no older brevia can restore it to another GIF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brevia/payload.h"
#include "codec/cx.h"
#include "codec/format.h"
#include "program_helpers.h"

namespace {

namespace fs = std::filesystem;

class MaxTest : public ProgramTest {};

TEST_F(MaxTest, EveryCorpusGifComesBackByteForByte) {
  if (!fs::is_directory(BREVIA_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
  std::vector<std::string> names;
  for (const std::string& folder :
       {std::string(BREVIA_CORPUS_DIR), std::string(BREVIA_CORPUS_DIR) + "/malformed"}) {
    for (const std::string& gif : GifsIn(folder)) {
      const std::string name = std::string("c").append(std::to_string(names.size())).append(".gif");
      fs::copy_file(gif, work_ / name);
      names.push_back(name);
    }
  }
  ASSERT_EQ(chmod((work_ / names[0]).c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (work_ / names[0]).c_str(), times, 0), 0);
  const Outcome packed = Brevia({"--max", "*.gif"});
  const std::string out = AfterBanner(packed);
  TempDir restored;
  ChildCommand restore = run_;
  restore.cwd = restored.path();
  restore.args = {work_ / "*.brv"};
  EXPECT_EQ(RunPiped(restore).status, 0);
  int kept = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string base = name.substr(0, name.size() - 4);
    const std::string original = ReadFile(work_ / name);
    if (!FileExists(work_ / (base + ".brv"))) {
      // Only what is no GIF, or would not shrink, is left as it is.
      const bool gif = original.size() >= 13 && original.compare(0, 3, "GIF") == 0;
      EXPECT_NE(
          out.find(gif ? "    Compressing " + name + " to " + base + ".brv...No reduction achieved!"
                       : "'" + name + "': Invalid file format."),
          std::string::npos)
          << out;
      continue;
    }
    ++kept;
    EXPECT_TRUE(ReadFile(restored / name) == original) << "not the very file";
  }
  EXPECT_GT(kept, static_cast<int>(names.size()) / 2);
  struct stat facts;
  ASSERT_EQ(stat((restored / names[0]).c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 123456789);
  ExpectNoWorkingFiles(work_.path());
  ExpectNoWorkingFiles(restored.path());
}

// A GIF whose payload is mostly text, so that after the first frame plica
// keeps blocks of the plain methods: the first is still method 3.
TEST_F(MaxTest, TheFirstFrameIsOneThePlainDecoderRefuses) {
  GifRecipe recipe = SmoothGif(40, 30);
  std::string text;
  for (int i = 0; text.size() < 150000; ++i)
    text.append("line ").append(std::to_string(i * 7919 % 1000)).append(" of a long comment; ");
  recipe.commentsBefore = {text};
  Gif("long.gif", recipe);
  ASSERT_EQ(Brevia({"--max", "long.gif"}).status, 0);
  ASSERT_TRUE(Descramble((work_ / "long.brv").c_str(), (work_ / "stream").c_str()).ok);
  const std::string stream = ReadFile(work_ / "stream");
  std::vector<std::string> blocks;
  for (size_t at = 0; at + 2 <= stream.size();) {
    const size_t length = static_cast<uint8_t>(stream[at]) | static_cast<uint8_t>(stream[at + 1])
                                                                 << 8;
    blocks.push_back(stream.substr(at + 2, length));
    at += 2 + length;
  }
  ASSERT_GE(blocks.size(), 3u);
  std::vector<uint8_t> out(65000), work(65534);
  auto plain = [&](const std::string& block) {
    return CX_DECOMPRESS(out.data(), 63000, reinterpret_cast<const uint8_t*>(block.data()),
                         static_cast<uint16_t>(block.size()), work.data(),
                         static_cast<uint16_t>(work.size()));
  };
  EXPECT_EQ(cx_method_of(static_cast<uint8_t>(blocks[0][0])), 3u);
  EXPECT_TRUE(cx_is_error(plain(blocks[0])));
  int plainMethods = 0;
  for (size_t i = 1; i < blocks.size(); ++i) {
    const uint8_t first = static_cast<uint8_t>(blocks[i][0]);
    if (cx_is_compressed_frame(first) && cx_method_of(first) >= 4) {
      ++plainMethods;
      EXPECT_FALSE(cx_is_error(plain(blocks[i]))) << "frame " << i;
    }
  }
  EXPECT_GT(plainMethods, 0) << "no later frame of methods 4 to 7: the case is not made";

  // Damage that the stream shows answers as in a plain packed file.
  const std::string good = ReadFile(work_ / "long.brv");
  std::string flipped = good;
  flipped[0] ^= 0x5A;
  flipped[1] ^= 0xA5;
  for (const std::string& bad : {good.substr(0, good.size() / 2), flipped}) {
    WriteFile(work_ / "bad.brv", bad);
    EXPECT_EQ(
        AfterBanner(Brevia({"bad.brv"})),
        "\n\r    Decompressing bad.brv to bad.gif...\n\r    'bad.brv': Invalid file format.\n\r");
    EXPECT_FALSE(FileExists(work_ / "bad.gif"));
  }
}

}  // namespace
