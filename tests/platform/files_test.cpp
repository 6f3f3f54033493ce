#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The source's facts as a result should take them: a set-user-ID and
// set-group-ID program file with a time that has nanoseconds.
struct stat MakeSource(const fs::path& path) {
  std::ofstream(path) << "source";
  chmod(path.c_str(), 06751);
  const struct timespec times[2] = {{1000000000, 5}, {981173106, 123456789}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  struct stat facts;
  stat(path.c_str(), &facts);
  return facts;
}

TEST_F(CreateFile, CopyTimeAndModeByDescriptorAndByPathLessSetIdBits) {
  const struct stat source = MakeSource(root_ / "a.gif");
  ASSERT_EQ(source.st_mode & 07777, 06751u);
  for (const bool by_path : {false, true}) {
    const fs::path result = root_ / (by_path ? "path.brv" : "fd.brv");
    const int fd = platform::create_descriptor(result.c_str());
    ASSERT_GE(fd, 0);
    const bool copied =
        by_path ? platform::copy_time_and_mode((root_ / "a.gif").c_str(), result.c_str())
                : platform::copy_time_and_mode((root_ / "a.gif").c_str(), fd);
    close(fd);
    EXPECT_TRUE(copied) << by_path;
    struct stat facts;
    ASSERT_EQ(stat(result.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0751u) << by_path;
    EXPECT_EQ(facts.st_mtim.tv_sec, source.st_mtim.tv_sec) << by_path;
    EXPECT_EQ(facts.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << by_path;
    EXPECT_NE(facts.st_atim.tv_sec, source.st_atim.tv_sec)
        << by_path << ": the access time is its own";
  }
}

TEST_F(CreateFile, CopyTimeAndModeTouchesNothingItShouldNot) {
  MakeSource(root_ / "a.gif");
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "keep";
  chmod(victim.c_str(), 0600);
  fs::create_symlink(victim, root_ / "link.brv");
  ASSERT_EQ(mkfifo((root_ / "fifo.brv").c_str(), 0600), 0);
  EXPECT_FALSE(
      platform::copy_time_and_mode((root_ / "a.gif").c_str(), (root_ / "link.brv").c_str()));
  EXPECT_FALSE(
      platform::copy_time_and_mode((root_ / "a.gif").c_str(), (root_ / "fifo.brv").c_str()));
  EXPECT_FALSE(platform::copy_time_and_mode((root_ / "gone.gif").c_str(), victim.c_str()));
  EXPECT_FALSE(platform::copy_time_and_mode((root_ / "a.gif").c_str(), (root_ / "none").c_str()));
  for (const fs::path& path : {victim, root_ / "fifo.brv"}) {
    struct stat facts;
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600u) << path;
  }
}

TEST(CloseChecked, ReportsAFailedWrite) {
  std::FILE* full = platform::create_file("/dev/full");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fputs("does not fit", full);
  EXPECT_FALSE(platform::close_checked(full));
}

}  // namespace
