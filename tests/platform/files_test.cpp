#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

class CreateFile : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& path) { return ReadFile(path); }
  TempDir dir_;
  const fs::path root_ = dir_.path();
};

TEST_F(CreateFile, CreatesWithUmaskAndEmptiesAnExistingFile) {
  mode_t old_mask = umask(022);
  fs::path path = root_ / "out.brv";
  std::ofstream(path) << "old contents";
  std::FILE* file = platform::create_file(path.c_str());
  umask(old_mask);
  ASSERT_NE(file, nullptr);
  std::fputs("new", file);
  EXPECT_TRUE(platform::close_checked(file));
  EXPECT_EQ(contents(path), "new");

  fs::path fresh = root_ / "fresh.brv";
  umask(022);
  file = platform::create_file(fresh.c_str());
  umask(old_mask);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(platform::close_checked(file));
  struct stat facts;
  ASSERT_EQ(stat(fresh.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0644u);
}

TEST_F(CreateFile, RefusesASymbolicLinkInItsPlace) {
  fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "keep me";
  for (const char* name : {"to-file", "dangling"}) {
    fs::path link = root_ / name;
    fs::create_symlink(std::string(name) == "dangling" ? root_ / "new-file" : victim, link);
    errno = 0;
    EXPECT_EQ(platform::create_file(link.c_str()), nullptr) << name;
    EXPECT_EQ(errno, ELOOP) << name;
  }
  EXPECT_EQ(contents(victim), "keep me");
  EXPECT_FALSE(fs::exists(root_ / "new-file"));
}

// Opening a FIFO that nobody reads for writing would wait for a reader for ever.
TEST_F(CreateFile, RefusesAFifoThatNobodyReadsAtOnce) {
  fs::path fifo = root_ / "out.brv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  errno = 0;
  EXPECT_EQ(platform::create_file(fifo.c_str()), nullptr);
  EXPECT_EQ(errno, ENXIO);
  errno = 0;
  EXPECT_EQ(platform::create_descriptor(fifo.c_str()), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(CreateFile, MissingDirectoryFails) {
  errno = 0;
  EXPECT_EQ(platform::create_file((root_ / "no" / "such.brv").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(CloseChecked, ReportsAFailedWrite) {
  std::FILE* full = platform::create_file("/dev/full");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fputs("does not fit", full);
  EXPECT_FALSE(platform::close_checked(full));
}

}  // namespace
