// Mode "m": method 3 for the payload's rows. The first frame is always a
// method-3 block, every frame fits, every worker count writes the same stream
// and restores it, damage answers 3, and a run without room for one pixel
// work area answers 1.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "codec/cx.h"
#include "plica/framing.h"
#include "plica/pixel_packing.h"
#include "plica/pool.h"
#include "plica_helpers.h"
#include "tests/support/bmp.h"

namespace {

const std::string kWord = BREVIA_ACCESS_WORD;

// A plain payload: the version byte 87 and an 8-bit BMP of a dithered
// gradient of width x height, over several blocks.
std::string image_payload(uint32_t width, uint32_t height) {
  const uint32_t stride = (width + 3) & ~3u;
  std::string bmp = BmpHeader(width, height);
  for (int i = 0; i < 256; ++i)
    bmp += std::string{static_cast<char>(i), static_cast<char>(i), 0, 0};
  uint32_t state = 7;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < stride; ++x) {
      state = state * 1103515245u + 12345u;
      bmp.push_back(x < width ? static_cast<char>((x + 2 * y) / 8 + (state >> 16) % 5) : '\0');
    }
  return "\x57" + bmp;
}

RunOptions with_workers(const std::string& setting) {
  RunOptions options;
  options.environment = {{"BREVIA_THREADS", setting}};
  return options;
}

// Packs dir/in with mode "m" on the workers; gives the stream, "" on failure.
std::string pack_m(const TempDir& dir, const std::string& workers) {
  const PlicaRun run = run_plica(dir.path(), {kWord, "m", "in", "packed"}, with_workers(workers));
  EXPECT_EQ(run.results, "0\r\n") << workers << " workers";
  return run.results == "0\r\n" ? ReadFile(dir / "packed") : "";
}

TEST(PlicaPixelMode, EveryWorkerCountWritesOneStreamThatRestores) {
  struct Case {
    const char* name;
    std::string input;
    bool rows_shrink;       // method 3 wins on every block
    uint16_t first_length;  // the first frame's length, when it is known
  };
  const Case cases[] = {
      {"an image over four blocks", image_payload(640, 360), true, 0},
      {"text: no layout, other bytes throughout", wordy_bytes(150000, 3), false, 0},
      {"noise: the first block stored behind its method byte", RandomBytes(70000, 4), false,
       plica::kMaxStoredFrame},
      {"one byte", "W", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "in", c.input);
    const std::string stream = pack_m(dir, "1");
    std::vector<Frame> frames;
    ASSERT_TRUE(split_frames(stream, frames));
    ASSERT_EQ(frames.size(), plica::blocks_of(c.input.size()));
    EXPECT_EQ(frames[0].block[0] & 7, 3) << "the first frame is method 3";
    size_t method3 = 0;
    for (const Frame& frame : frames) {
      EXPECT_LE(frame.length, plica::kMaxStoredFrame);
      method3 += (frame.block[0] & 7) == 3;
    }
    if (c.rows_shrink) {
      EXPECT_EQ(method3, frames.size());
    }
    if (c.first_length != 0) {
      EXPECT_EQ(frames[0].length, c.first_length);
    }
    for (const char* workers : {"2", "8"}) EXPECT_TRUE(pack_m(dir, workers) == stream) << workers;
    for (const char* workers : {"1", "3", "8"}) {
      SCOPED_TRACE(std::string("restored on ") + workers);
      const PlicaRun restore =
          run_plica(dir.path(), {kWord, "x", "packed", "out"}, with_workers(workers));
      EXPECT_EQ(restore.results, "0\r\n");
      EXPECT_TRUE(ReadFile(dir / "out") == c.input);
    }
  }
}

TEST(PlicaPixelMode, DamageInAMethodThreeFrameAnswersThree) {
  TempDir dir;
  WriteFile(dir / "in", image_payload(500, 200));
  const std::string stream = pack_m(dir, "1");
  std::vector<Frame> frames;
  ASSERT_TRUE(split_frames(stream, frames));
  ASSERT_GE(frames.size(), 2u);
  ASSERT_EQ(frames[1].block[0] & 7, 3);
  const size_t second = 2 + frames[0].length;  // the second frame's block
  for (size_t at : {second + 40, second + frames[1].length - 1u, size_t{2 + 100}}) {
    SCOPED_TRACE(at);
    std::string damaged = stream;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    WriteFile(dir / "damaged", damaged);
    for (const char* workers : {"1", "8"}) {
      std::error_code ignored;
      fs::remove(dir / "out", ignored);
      const PlicaRun restore =
          run_plica(dir.path(), {kWord, "x", "damaged", "out"}, with_workers(workers));
      EXPECT_EQ(restore.status, 1);
      EXPECT_EQ(restore.results, "3\r\n");
      EXPECT_FALSE(fs::exists(dir / "out"));
    }
  }
}

// The pool on in-memory files, as the sanitizers see it in the test's own
// process: the stream of the sequential loop for each worker count.
TEST(PlicaPixelMode, ThePoolWritesTheSequentialStream) {
  const std::string input = image_payload(300, 700);
  std::string streams[3];
  const size_t counts[3] = {1, 2, 4};
  for (size_t i = 0; i < 3; ++i) {
    plica::Pool pool;
    ASSERT_GE(pool.allocate(counts[i], plica::kPixelPackWorkSize), 1u);
    std::FILE* in = file_holding(input);
    std::FILE* out = MemoryFile();
    plica::PixelPacking plan;
    EXPECT_EQ(pool.pack(in, out, plica::kBestPacker, input.size(), nullptr,
                        plica::blocks_of(input.size()), &plan),
              plica::Outcome::done);
    streams[i] = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
  }
  EXPECT_FALSE(streams[0].empty());
  EXPECT_TRUE(streams[1] == streams[0]);
  EXPECT_TRUE(streams[2] == streams[0]);
}

// Method 3 needs its work area whichever way: packing has no fallback, and
// restoring a stream with method-3 frames sizes its workers for it.
TEST(PlicaPixelMode, WithoutRoomForOnePixelWorkAreaTheAnswerIsOne) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  TempDir dir;
  const std::string input = image_payload(400, 300);
  WriteFile(dir / "in", input);
  ASSERT_FALSE(pack_m(dir, "1").empty());
  ASSERT_EQ(run_plica(dir.path(), {kWord, "i", "in", "plain"}).results, "0\r\n");
  auto run_with = [&](const std::string& mode, const char* from, const char* workers,
                      rlim_t limit) {
    std::error_code ignored;
    fs::remove(dir / "out", ignored);
    RunOptions options = with_workers(workers);
    options.data_limit = static_cast<long>(limit);
    return run_plica(dir.path(), {kWord, mode, from, "out"}, options);
  };
  // Room for the plain packing's buffers, not for a pixel work area.
  const rlim_t tight = CX_PIXEL_WORK_SIZE / 2;
  ASSERT_EQ(run_with("x", "plain", "1", tight).results, "0\r\n");
  for (const auto& [mode, from] : {std::pair{"m", "in"}, std::pair{"x", "packed"}}) {
    SCOPED_TRACE(mode);
    const PlicaRun run = run_with(mode, from, "8", tight);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.results, "1\r\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
