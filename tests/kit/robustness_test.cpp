// Hostile and failing input: broken BMP temporaries, broken GIFs, writes that
// fail part way, and images larger than the room there is. Every failure is
// its result code with nothing half-written left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brevia/convert.h"
#include "brevia/state.h"
#include "kit/kit.h"
#include "kit_helpers.h"

namespace fs = std::filesystem;

namespace {

void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// An uncompressed BMP made by hand: `paletteEntries` quads (fixture
// colours), then rows bottom-up as given top-down in `rows` (already packed
// to the depth, padded here).
std::vector<uint8_t> handBmp(int width, int height, int bits, uint32_t colorsUsed,
                             int paletteEntries, const std::vector<std::vector<uint8_t>>& rows) {
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  const uint32_t offset = 54 + 4 * paletteEntries;
  std::vector<uint8_t> b(offset + stride * height, 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  put32(b, 10, offset);
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  put32(b, 22, static_cast<uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<uint32_t>(bits));
  put32(b, 46, colorsUsed);
  for (int i = 0; i < paletteEntries; ++i) {
    Rgb c = FixtureColour(i);
    b[54 + 4 * i] = c.b, b[55 + 4 * i] = c.g, b[56 + 4 * i] = c.r;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(&b[offset + stride * (height - 1 - y)], rows[y].data(), rows[y].size());
  return b;
}

class Robustness : public InScratchDir {
 protected:
  // A BMP temporary as packing writes it: 10x3 pixels, 16 colours, so 118
  // bytes before 12-byte rows.
  std::vector<uint8_t> packedBmp() {
    EXPECT_TRUE(WriteGif("in.gif", {.width = 10, .height = 3, .globalBits = 4}));
    EXPECT_EQ(ConvertGifToUno("in.gif"), 0);
    std::vector<uint8_t> b = ReadBytes(kBmpTemp);
    EXPECT_EQ(b.size(), 118u + 3 * 12);
    return b;
  }
};

struct BmpDamage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

TEST_F(Robustness, BrokenBmpTemporaryIsRefused) {
  const std::vector<uint8_t> good = packedBmp();
  const BmpDamage cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header cut short", [](auto& b) { b.resize(40); }},
      {"no BM signature", [](auto& b) { b[0] = 'X'; }},
      {"file size beyond the file",
       [](auto& b) { put32(b, 2, static_cast<uint32_t>(b.size() + 1)); }},
      {"pixel offset beyond the file",
       [](auto& b) { put32(b, 10, static_cast<uint32_t>(b.size() + 8)); }},
      {"pixel offset inside the palette", [](auto& b) { put32(b, 10, 60); }},
      {"pixel offset wraps", [](auto& b) { put32(b, 10, 0xFFFFFFF0u); }},
      {"more rows than it holds", [](auto& b) { put32(b, 22, 4); }},
      {"last row cut", [](auto& b) { b.pop_back(); }},
      {"zero width", [](auto& b) { put32(b, 18, 0); }},
      {"width beyond 16 bits", [](auto& b) { put32(b, 18, 65536); }},
      {"top-down rows", [](auto& b) { put32(b, 22, static_cast<uint32_t>(-3)); }},
      {"huge height", [](auto& b) { put32(b, 22, 0x7FFFFFFF); }},
      {"run-length compressed", [](auto& b) { put32(b, 30, 1); }},
      {"16 bits per pixel", [](auto& b) { put16(b, 28, 16); }},
      {"more colours than the depth has", [](auto& b) { put32(b, 46, 300); }},
      {"palette running into the pixels", [](auto& b) { put32(b, 46, 200); }},
      {"information header too short", [](auto& b) { put32(b, 14, 12); }},
      {"image size beyond the file", [](auto& b) { put32(b, 34, 100000); }},
  };
  for (const BmpDamage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bmp = good;
    c.damage(bmp);
    WriteBytes(kBmpTemp, bmp);
    EXPECT_EQ(ConvertUnoToGif("out.gif"), -1);
    EXPECT_FALSE(fs::exists("out.gif"));
  }
  WriteBytes(kBmpTemp, good);
  EXPECT_EQ(ConvertUnoToGif("out.gif"), 0);
}

TEST_F(Robustness, ForeignBmpVariants) {
  // 4 bits per pixel, widened: indices 0..15 in nibbles, high nibble first.
  const std::vector<uint8_t> nibbles[2] = {{0x01, 0x23, 0x40}, {0xFE, 0xDC, 0xB0}};
  WriteBytes(kBmpTemp, handBmp(5, 2, 4, 0, 16, {nibbles[0], nibbles[1]}));
  iVersion = 87;
  ASSERT_EQ(ConvertUnoToGif("four.gif"), 0);
  WrittenGif four = readWrittenGif("four.gif");
  ASSERT_EQ(four.fault, "");
  EXPECT_EQ(four.pixels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 15, 14, 13, 12, 11}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(four.table[i], FixtureColour(i)) << i;
  EXPECT_EQ(four.table[16], (Rgb{0, 0, 0}));

  // 8 bits with colours used 0: the whole 256-entry palette counts.
  std::vector<uint8_t> row = {200, 7, 255};
  WriteBytes(kBmpTemp, handBmp(3, 1, 8, 0, 256, {row}));
  ASSERT_EQ(ConvertUnoToGif("eight.gif"), 0);
  WrittenGif eight = readWrittenGif("eight.gif");
  ASSERT_EQ(eight.fault, "");
  EXPECT_EQ(eight.pixels, row);
  EXPECT_EQ(eight.table[255], FixtureColour(255));

  // 24 bits per pixel load, but a GIF cannot hold them.
  WriteBytes(kBmpTemp, handBmp(2, 2, 24, 0, 0, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
  EXPECT_EQ(ConvertUnoToGif("deep.gif"), -1);
  EXPECT_FALSE(fs::exists("deep.gif"));
}

struct GifDamage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

TEST_F(Robustness, BrokenGifIsRefused) {
  // 20x10 pixels, 2-bit global table (12 bytes): the image descriptor is at
  // 25, the code size byte at 35, the first data sub-block length at 36.
  ASSERT_TRUE(WriteGif("good.gif", {.width = 20, .height = 10, .globalBits = 2}));
  const std::vector<uint8_t> good = ReadBytes("good.gif");
  ASSERT_EQ(good[25], 0x2C);
  ASSERT_EQ(good[35], 2);
  const GifDamage cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"not a GIF", [](auto& b) { std::memcpy(b.data(), "PNG89a", 6); }},
      {"signature only", [](auto& b) { b.resize(6); }},
      {"version not a number", [](auto& b) { b[3] = 'x'; }},
      {"cut in the colour table", [](auto& b) { b.resize(20); }},
      {"cut in the image descriptor", [](auto& b) { b.resize(30); }},
      {"no image",
       [](auto& b) {
         b.resize(25);
         b.push_back(0x3B);
       }},
      {"cut in the image data", [](auto& b) { b.resize(40); }},
      {"no image data at all",
       [](auto& b) {
         b.resize(36);
         b.push_back(0);
         b.push_back(0x3B);
       }},
      {"LZW code size 0", [](auto& b) { b[35] = 0; }},
      {"LZW code size 1", [](auto& b) { b[35] = 1; }},
      {"LZW code size 9", [](auto& b) { b[35] = 9; }},
      {"LZW code size 12", [](auto& b) { b[35] = 12; }},
      {"zero width", [](auto& b) { b[30] = b[31] = 0; }},
      {"zero height", [](auto& b) { b[32] = b[33] = 0; }},
      {"sub-block longer than the file", [](auto& b) { b[36] = 250; }},
      {"codes beyond the table",
       [](auto& b) {
         for (std::size_t i = 37; i + 2 < b.size(); ++i) b[i] = 0xFF;
       }},
      {"unknown block before the image", [](auto& b) { b[25] = 0x99; }},
  };
  for (const GifDamage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> gif = good;
    c.damage(gif);
    WriteBytes("bad.gif", gif);
    fs::remove(kBmpTemp);
    EXPECT_EQ(ConvertGifToUno("bad.gif"), -1);
    EXPECT_FALSE(fs::exists(kBmpTemp));
  }
  EXPECT_EQ(ConvertGifToUno("missing.gif"), -1);
  EXPECT_EQ(ConvertGifToUno("good.gif"), 0);
}

TEST_F(Robustness, WorkingFileSymlinkIsNotFollowed) {
  WriteBytes("victim", {'k', 'e', 'e', 'p'});
  fs::create_symlink("victim", kBmpTemp);
  ASSERT_TRUE(WriteGif("in.gif", {}));
  EXPECT_EQ(ConvertGifToUno("in.gif"), kConvertWriteFailed);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(ReadBytes("victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(kBmpTemp));
}

// A FIFO in the working file's place that nobody reads fails the conversion at
// once; opening it for writing would wait for a reader for ever.
TEST_F(Robustness, WorkingFileFifoDoesNotHoldTheConversion) {
  ASSERT_EQ(mkfifo(kBmpTemp, 0644), 0);
  ASSERT_TRUE(WriteGif("in.gif", {}));
  EXPECT_EQ(ConvertGifToUno("in.gif"), kConvertWriteFailed);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_TRUE(fs::is_fifo(kBmpTemp));
}

TEST_F(Robustness, UnwritableTargetLeavesNothing) {
  ASSERT_TRUE(WriteGif("in.gif", {}));
  ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
  EXPECT_EQ(ConvertUnoToGif("no/such/dir/out.gif"), kConvertWriteFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists("no"));
}

// Lowers the largest file this process may write, so that writes fail part
// way as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &low) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// The failure is the write's, with its reason; a GIF written over stays as
// it was, and nothing else of the failed write is left.
TEST_F(Robustness, WriteFailingPartWayRemovesTheFile) {
  ASSERT_TRUE(WriteGif("in.gif", {.width = 400, .height = 300}));
  {
    FileSizeLimit limit(100000);  // the BMP needs about 121000 bytes
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(ConvertGifToUno("in.gif"), kConvertWriteFailed);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(fs::exists(kBmpTemp));
  }
  ASSERT_EQ(ConvertGifToUno("in.gif"), 0);
  WriteBytes("old.gif", {'o', 'l', 'd'});
  for (const char* target : {"out.gif", "old.gif"}) {
    SCOPED_TRACE(target);
    FileSizeLimit limit(3000);  // the GIF is larger than that
    ASSERT_TRUE(limit.ok());
    const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
    EXPECT_EQ(ConvertUnoToGif(target), kConvertWriteFailed);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);
  }
  EXPECT_FALSE(fs::exists("out.gif"));
  EXPECT_EQ(ReadBytes("old.gif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// A GIF declaring width x height with a 2-colour table and `dataBytes` bytes
// of zero-filled LZW data in full sub-blocks.
// The screen is the image's size, so that only the size itself can refuse it.
std::vector<uint8_t> declaredGif(int width, int height, std::size_t dataBytes) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  for (int v :
       {width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0x80, 0, 0, 0, 0, 0, 255, 255, 255})
    b.push_back(static_cast<uint8_t>(v));
  for (int v : {0x2C, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0, 2})
    b.push_back(static_cast<uint8_t>(v));
  for (std::size_t done = 0; done < dataBytes; done += 255) {
    b.push_back(255);
    b.insert(b.end(), 255, 0);
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// The pixel limit is process-wide: each test that moves it puts it back.
class PixelLimit {
 public:
  explicit PixelLimit(uint64_t most) { setpixellimit(most); }
  ~PixelLimit() { setpixellimit(kDefaultPixelLimit); }
};

// Caps the address space a little above what the process uses now.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::size_t headroom) {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    getrlimit(RLIMIT_AS, &saved_);
    rlimit low = saved_;
    low.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    ok_ = pages > 0 && setrlimit(RLIMIT_AS, &low) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST_F(Robustness, HugeImageWithLittleDataFailsWithoutTakingRoom) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "address-space limits cannot be used under ASan";
#endif
  WriteBytes("bomb.gif", declaredGif(65535, 65535, 300));
  AddressSpaceLimit limit(256u << 20);
  ASSERT_TRUE(limit.ok());
  // Taking room for 4 GiB would fail here and give -2; the data cannot hold
  // the image, so it is refused as a broken GIF before any room is taken.
  EXPECT_EQ(ConvertGifToUno("bomb.gif"), -1);
  EXPECT_FALSE(fs::exists(kBmpTemp));
}

TEST_F(Robustness, NoRoomForTheImageIsMinusTwo) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "address-space limits cannot be used under ASan";
#endif
  // 20000 x 20000 pixels: enough data that the image could be complete.
  WriteBytes("big.gif", declaredGif(20000, 20000, 130000));
  PixelLimit pixels(20000 * 20000);
  AddressSpaceLimit limit(256u << 20);
  ASSERT_TRUE(limit.ok());
  EXPECT_EQ(ConvertGifToUno("big.gif"), -2);
  EXPECT_FALSE(fs::exists(kBmpTemp));
}

TEST_F(Robustness, PixelLimitRefusesBeforeAnyRoomIsTaken) {
  // 65535 x 65535 pixels of one colour: 420 kB that can hold 4 GiB of pixels.
  WriteBytes("bomb.gif", declaredGif(65535, 65535, 420000));
  GifHead head{};
  EXPECT_EQ(gifinfo("bomb.gif", head), kKitTooLarge);
  EXPECT_EQ(head.width, 65535);
  EXPECT_EQ(head.length, 65535);
  EXPECT_EQ(ConvertGifToUno("bomb.gif"), kConvertTooLarge);
  EXPECT_FALSE(fs::exists(kBmpTemp));

  // The limit itself is allowed, one pixel more is not, for every reader.
  PixelLimit limit(12 * 10);
  WriteBytes("at.gif", declaredGif(12, 10, 300));
  WriteBytes("over.gif", declaredGif(11, 11, 300));
  EXPECT_EQ(gifinfo("at.gif", head), kKitOk);
  EXPECT_EQ(gifinfo("over.gif", head), kKitTooLarge);
  Image image;
  EXPECT_EQ(fmallocimage(image, 12, 10, 8), kKitOk);
  EXPECT_EQ(fmallocimage(image, 121, 1, 8), kKitTooLarge);
  EXPECT_EQ(image.ibuff, nullptr);
  WriteBytes("at.bmp", handBmp(12, 10, 8, 2, 2, std::vector<std::vector<uint8_t>>(10, {0})));
  WriteBytes("over.bmp", handBmp(1, 121, 8, 2, 2, std::vector<std::vector<uint8_t>>(121, {0})));
  BmpHead bmp{};
  EXPECT_EQ(bmpinfo("at.bmp", bmp), kKitOk);
  EXPECT_EQ(bmpinfo("over.bmp", bmp), kKitTooLarge);
  EXPECT_EQ(bmp.height, 121);
  WriteBytes(kBmpTemp, ReadBytes("over.bmp"));
  EXPECT_EQ(ConvertUnoToGif("out.gif"), kConvertTooLarge);
  EXPECT_FALSE(fs::exists("out.gif"));
}

TEST_F(Robustness, NoImageWithinThePixelLimitMakesALargerBmp) {
  // The shapes that pad most: one or three pixels a row, and the widest rows.
  for (uint64_t most : {uint64_t{1}, uint64_t{7}, uint64_t{1000}, uint64_t{65535} * 3}) {
    PixelLimit limit(most);
    const uint32_t shapes[][2] = {{1, static_cast<uint32_t>(std::min<uint64_t>(most, 65535))},
                                  {static_cast<uint32_t>(std::min<uint64_t>(most, 65535)), 1},
                                  {3, static_cast<uint32_t>(std::min<uint64_t>(most / 3, 65535))},
                                  {5, static_cast<uint32_t>(std::min<uint64_t>(most / 5, 65535))}};
    for (const auto& shape : shapes) {
      if (shape[0] == 0 || shape[1] == 0) continue;
      SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]));
      Image image;
      ASSERT_EQ(fmallocimage(image, shape[0], shape[1], 8), kKitOk);
      ASSERT_EQ(savebmp("b.bmp", image, 0), kKitOk);
      freeimage(image);
      EXPECT_LE(fs::file_size("b.bmp"), bmpsizelimit());
    }
  }
}

TEST_F(Robustness, PaletteLargerThanTheDepthIsRefused) {
  // Each palette fits before the pixels and inside the file, so only the
  // depth's own bound can refuse it; reading 300 entries would overrun the
  // 256-entry palette.
  struct Case {
    int bits;
    uint32_t colours;
  } cases[] = {{1, 3}, {4, 17}, {8, 257}, {8, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.colours) + " colours");
    const std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(1, 0));
    WriteBytes(kBmpTemp, handBmp(4, 2, c.bits, c.colours, static_cast<int>(c.colours), rows));
    BmpHead head{};
    EXPECT_EQ(bmpinfo(kBmpTemp, head), kKitBadFile);
    EXPECT_EQ(ConvertUnoToGif("out.gif"), -1);
    EXPECT_FALSE(fs::exists("out.gif"));
    // The same palette at the depth's size is read.
    WriteBytes(kBmpTemp, handBmp(4, 2, c.bits, 1u << c.bits, 1 << c.bits, rows));
    EXPECT_EQ(bmpinfo(kBmpTemp, head), kKitOk);
  }
}

TEST_F(Robustness, RowsPastTheEndAreRefusedFromTheHeader) {
  // 60000 x 60000 pixels declared, one row of data: refused by bmpinfo, which
  // takes no room, also when the pixel limit would allow the image.
  std::vector<uint8_t> bmp = handBmp(60000, 1, 8, 2, 2, {std::vector<uint8_t>(60000, 1)});
  put32(bmp, 22, 60000);
  WriteBytes(kBmpTemp, bmp);
  BmpHead head{};
  EXPECT_EQ(bmpinfo(kBmpTemp, head), kKitBadFile);
  PixelLimit limit(uint64_t{60000} * 60000);
  EXPECT_EQ(bmpinfo(kBmpTemp, head), kKitBadFile);
  EXPECT_EQ(ConvertUnoToGif("out.gif"), -1);
}

// A GIF of 2 x 2 pixels with LZW minimum code size 1, coded as a decoder
// reads it: a clear code before every pixel keeps the table empty.
std::vector<uint8_t> codeSizeOneGif() {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9',  'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0,
                            0,   255, 255, 255, 0x2C, 0,   0, 0, 0, 2, 0,    2, 0, 0, 1};
  // (code, width): the first code after a clear takes 2 bits, the next 3.
  const int codes[][2] = {{2, 2}, {0, 2}, {2, 3}, {1, 2}, {2, 3}, {1, 2}, {2, 3}, {0, 2}, {3, 3}};
  std::vector<uint8_t> data;
  unsigned bits = 0;
  for (const auto& code : codes)
    for (int i = 0; i < code[1]; ++i, ++bits) {
      if (bits % 8 == 0) data.push_back(0);
      data.back() |= static_cast<uint8_t>(((code[0] >> i) & 1) << (bits % 8));
    }
  b.push_back(static_cast<uint8_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

TEST_F(Robustness, LzwCodeSizeOneIsRefused) {
  WriteBytes("one.gif", codeSizeOneGif());
  // The file is otherwise sound: giflib reads its pixels.
  const FirstImage giflib = ReadFirstImage("one.gif");
  ASSERT_TRUE(giflib.ok);
  EXPECT_EQ(giflib.pixels, (std::vector<uint8_t>{0, 1, 1, 0}));
  GifHead head{};
  EXPECT_EQ(gifinfo("one.gif", head), kKitBadFile);
  EXPECT_EQ(ConvertGifToUno("one.gif"), -1);
  EXPECT_FALSE(fs::exists(kBmpTemp));
}

// A GIF declaring width x height, LZW code size 2, with exactly `left` bytes
// after the code size byte.
std::vector<uint8_t> gifWithBytesLeft(int width, int height, std::size_t left) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0};
  for (int i = 0; i < 12; ++i) b.push_back(static_cast<uint8_t>(i * 20));
  for (int v : {0x2C, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0, 2})
    b.push_back(static_cast<uint8_t>(v));
  b.resize(b.size() + left, 0);
  return b;
}

TEST_F(Robustness, TooLittleDataIsRefusedExactlyAtItsBound) {
  // With 3-bit codes, n bytes hold 8n/3 codes; the k-th code after a clear
  // stands for at most k pixels, and none for more than 4096.
  struct Case {
    int width, height;
    std::size_t bound;  // the fewest bytes that can hold the image
  } cases[] = {
      {40, 81, 30},        // 80 codes: 80 * 81 / 2 pixels
      {2048, 11905, 3000}  // 8000 codes: 4096 * 4097 / 2 + 3904 * 4096 pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    GifHead head{};
    WriteBytes("edge.gif", gifWithBytesLeft(c.width, c.height, c.bound));
    EXPECT_EQ(gifinfo("edge.gif", head), kKitOk);
    WriteBytes("edge.gif", gifWithBytesLeft(c.width, c.height, c.bound - 1));
    EXPECT_EQ(gifinfo("edge.gif", head), kKitBadFile);
  }
}

TEST_F(Robustness, ImagesAreCountedWithoutDecodingThem) {
  ASSERT_TRUE(WriteGif("one.gif", {}));
  ASSERT_TRUE(WriteGif("two.gif", {.commentsAfter = {"between"}, .secondImage = true}));
  int count = -1;
  EXPECT_EQ(gifimagecount("one.gif", 2, count), kKitOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(gifimagecount("two.gif", 2, count), kKitOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(gifimagecount("two.gif", 5, count), kKitOk);
  EXPECT_EQ(count, 2);

  // The second image's data is no LZW stream at all, and a third image stands
  // behind it: counting steps over both by their sub-block lengths.
  std::vector<uint8_t> gif = ReadBytes("one.gif");
  ASSERT_EQ(gif.back(), 0x3B);
  gif.pop_back();
  for (int image = 0; image < 2; ++image) {
    for (int v : {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8, 3, 0xFF, 0xFF, 0xFF, 0}) gif.push_back(v);
  }
  gif.push_back(0x3B);
  WriteBytes("three.gif", gif);
  EXPECT_EQ(gifimagecount("three.gif", 10, count), kKitOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(gifimagecount("three.gif", 2, count), kKitOk);
  EXPECT_EQ(count, 2);
  // A second image cut right after its separator still counts.
  gif = ReadBytes("one.gif");
  gif.back() = 0x2C;
  WriteBytes("cut.gif", gif);
  EXPECT_EQ(gifimagecount("cut.gif", 2, count), kKitOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(gifimagecount("missing.gif", 2, count), kKitBadFile);
}

}  // namespace
