// Working files and results: created without following a link or waiting on
// a FIFO, a result that replaces its target only when committed, the
// source's time and mode passed on, and failed writes reported.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Until commit the old target stays as it was and no other name appears;
// commit puts the whole new file in its place, with the old file's mode.
TEST_F(CreateFile, ResultReplacesTheTargetOnlyWhenCommitted) {
  const fs::path target = root_ / "out.gif";
  std::ofstream(target) << "old contents";
  chmod(target.c_str(), 0640);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    platform::ResultFile result;
    ASSERT_TRUE(result.open(target.c_str()));
    std::FILE* stream = result.stream();
    ASSERT_NE(stream, nullptr);
    std::fputs("new contents", stream);
    std::fflush(stream);
    EXPECT_EQ(contents(target), "old contents");
    EXPECT_EQ(names_in(root_), std::set<std::string>{"out.gif"});
    if (commit) {
      EXPECT_TRUE(result.commit());
    } else {
      result.discard();
    }
    EXPECT_EQ(contents(target), commit ? "new contents" : "old contents");
    EXPECT_EQ(names_in(root_), std::set<std::string>{"out.gif"});
  }
  struct stat facts;
  ASSERT_EQ(stat(target.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0640u);
}

// A new target is named by one link, and one that another writer made while
// the result was written is replaced all the same; no other name stays.
TEST_F(CreateFile, ResultTakesItsNameWhetherOrNotATargetAppeared) {
  for (const bool appeared : {false, true}) {
    SCOPED_TRACE(appeared ? "a target appeared" : "no target");
    const fs::path target = root_ / (appeared ? "late.gif" : "new.gif");
    platform::ResultFile result;
    ASSERT_TRUE(result.open(target.c_str()));
    std::fputs("new contents", result.stream());
    if (appeared) std::ofstream(target) << "made meanwhile";
    ASSERT_TRUE(result.commit());
    EXPECT_EQ(contents(target), "new contents");
    const std::set<std::string> left = names_in(root_);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                            [](const std::string& name) { return name[0] != '.'; }));
  }
}

// While it is written a result is its user's alone; at commit a new one
// takes the umask's mode, one written over the old file's, and one with a
// source the source's.
TEST_F(CreateFile, ResultIsPrivateUntilCommittedThenTakesItsMode) {
  std::ofstream(root_ / "source.gif") << "source";
  chmod((root_ / "source.gif").c_str(), 0604);
  std::ofstream(root_ / "old.gif") << "old";
  chmod((root_ / "old.gif").c_str(), 0640);
  const std::string source = root_ / "source.gif";
  struct Case {
    const char* target;
    const char* source;
    mode_t committed;
  } cases[] = {{"new.gif", nullptr, 0644}, {"old.gif", nullptr, 0640}, {"new.brv", "", 0604}};
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    platform::ResultFile::take_time_and_mode_from(c.source != nullptr ? source.c_str() : nullptr);
    platform::ResultFile result;
    ASSERT_TRUE(result.open((root_ / c.target).c_str()));
    struct stat facts;
    ASSERT_EQ(fstat(result.fd(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
    EXPECT_TRUE(result.commit());
    ASSERT_EQ(stat((root_ / c.target).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, c.committed);
  }
  platform::ResultFile::take_time_and_mode_from(nullptr);
  umask(mask);
}

// Of the hidden names results are written under, those whose writer has
// gone are removed; one a live writer holds stays, and so does everything
// that is not of that form.
TEST_F(CreateFile, AbandonedHiddenResultsAreRemovedLiveOnesAndOthersStay) {
  const std::string suffix = platform::kTempSuffix;
  const std::string abandoned = ".a.brv.k3x9q0" + suffix, live = ".b.gif.0abcde" + suffix;
  const std::vector<std::string> others = {".a.brv.k3x9q0", "a.brv.k3x9q0" + suffix,
                                           ".a.brv.K3X9Q0" + suffix, "." + suffix, "a.gif"};
  for (const std::string& name : others) std::ofstream(root_ / name) << "keep";
  std::ofstream(root_ / abandoned) << "half";
  std::ofstream(root_ / live) << "being written";
  // The live writer: a process that holds its file's lock until told to end.
  int holds[2], told[2];
  ASSERT_EQ(pipe(holds), 0);
  ASSERT_EQ(pipe(told), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(holds[0]);
    close(told[1]);
    const int fd = open((root_ / live).c_str(), O_WRONLY);
    char mark = 'L';
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(holds[1], &mark, 1) != 1) _exit(1);
    if (read(told[0], &mark, 1) != 1) _exit(1);
    _exit(0);
  }
  close(holds[1]);
  close(told[0]);
  char mark = 0;
  ASSERT_EQ(read(holds[0], &mark, 1), 1);
  EXPECT_EQ(platform::remove_abandoned_results(root_.c_str()), 1);
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert(live);
  EXPECT_EQ(names_in(root_), expected);
  ASSERT_EQ(write(told[1], &mark, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
  close(holds[0]);
  close(told[1]);
  // Its writer gone, it is abandoned too.
  EXPECT_EQ(platform::remove_abandoned_results(root_.c_str()), 1);
  EXPECT_FALSE(fs::exists(root_ / live));
}

TEST_F(CreateFile, ResultInPlaceOfALinkOrADirectoryIsRefused) {
  const fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, root_ / "link.gif");
  fs::create_directory(root_ / "folder.gif");
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"link.gif", ELOOP}, {"folder.gif", EISDIR}, {"no/such.gif", ENOENT}};
  for (const Case& c : cases) {
    platform::ResultFile result;
    errno = 0;
    EXPECT_FALSE(result.open((root_ / c.name).c_str())) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  EXPECT_EQ(contents(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(root_ / "link.gif"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder.gif"));
}

// A device is written in place, and its failure is the commit's.
TEST(ResultFile, DeviceIsWrittenDirectlyAndItsFailureReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  platform::ResultFile result;
  ASSERT_TRUE(result.open("/dev/full"));
  std::fputs("does not fit", result.stream());
  errno = 0;
  EXPECT_FALSE(result.commit());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(CloseChecked, ReportsAFailedWrite) {
  std::FILE* full = platform::create_file("/dev/full");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fputs("does not fit", full);
  EXPECT_FALSE(platform::close_checked(full));
}

}  // namespace
