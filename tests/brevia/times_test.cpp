// Program test: a round trip carries the modification time and the permission
// bits, less set-user-ID and set-group-ID: the packed file takes the GIF's,
// the restored GIF the packed file's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "program_helpers.h"

namespace {

void SetFacts(const std::string& path, mode_t mode, time_t seconds, long nanoseconds) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const struct timespec times[2] = {{seconds, 0}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void ExpectFacts(const std::string& path, mode_t mode, time_t seconds, long nanoseconds) {
  struct stat facts;
  ASSERT_EQ(stat(path.c_str(), &facts), 0) << path;
  EXPECT_EQ(facts.st_mode & 07777, mode) << path;
  EXPECT_EQ(facts.st_mtim.tv_sec, seconds) << path;
  EXPECT_EQ(facts.st_mtim.tv_nsec, nanoseconds) << path;
}

class TimesAndModes : public ProgramTest {};

TEST_F(TimesAndModes, RoundTripCarriesModificationTimeAndPermissionBits) {
  TempDir restored;
  Gif("photo.gif");
  SetFacts(work_ / "photo.gif", 06640, 981173106, 250000000);
  ASSERT_EQ(Brevia({"photo.gif"}).status, 0);
  ExpectFacts(work_ / "photo.brv", 0640, 981173106, 250000000);

  // The restored GIF follows the packed file, not the GIF it came from.
  SetFacts(work_ / "photo.brv", 0604, 1234567890, 0);
  ChildCommand restore = run_;
  restore.args = {work_ / "photo.brv"};
  restore.cwd = restored.path();
  ASSERT_EQ(RunPiped(restore).status, 0);
  ExpectFacts(restored / "photo.gif", 0604, 1234567890, 0);
  const std::string difference =
      CompareRestored(ReadFirstImage(work_ / "photo.gif"), ReadFirstImage(restored / "photo.gif"));
  EXPECT_EQ(difference, "");
}

}  // namespace
