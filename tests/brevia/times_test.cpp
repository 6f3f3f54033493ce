// Program test: a round trip carries the modification time and the permission
// bits, less set-user-ID and set-group-ID: the packed file takes the GIF's,
// the restored GIF the packed file's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Owner and group go along where the runner may give them: as root, both.
TEST_F(TimesAndModes, RootKeepsTheOwnerAndGroupBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  Gif("photo.gif");
  const uid_t owner = 65534;
  const gid_t group = 65533;
  ASSERT_EQ(chown((work_ / "photo.gif").c_str(), owner, group), 0);
  ASSERT_EQ(Brevia({"photo.gif"}).status, 0);
  struct stat facts;
  ASSERT_EQ(stat((work_ / "photo.brv").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, owner);
  EXPECT_EQ(facts.st_gid, group);
  ASSERT_EQ(rename((work_ / "photo.gif").c_str(), (work_ / "kept.gif").c_str()), 0);
  ASSERT_EQ(chown((work_ / "photo.brv").c_str(), owner + 1, group + 1), 0);
  ASSERT_EQ(Brevia({"photo.brv"}).status, 0);
  ASSERT_EQ(stat((work_ / "photo.gif").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, owner + 1);
  EXPECT_EQ(facts.st_gid, group + 1);
}

// While a run works, its working files and plica's output and answer are
// their user's alone, whatever the umask; the results still take their
// sources' permissions.
TEST_F(TimesAndModes, WorkingFilesAreReadableByTheirUserAlone) {
  UseStandIn("stat -c '%a %n' \"$3\" >> \"${0%/*}/modes\"; '" + Installed().plica +
             "' \"$@\"; answer=$?; stat -c '%a %n' \"$4\" results.dat >> \"${0%/*}/modes\"; "
             "exit $answer");
  TempDir restored;
  Gif("photo.gif");
  SetFacts(work_ / "photo.gif", 0644, 981173106, 0);
  const mode_t mask = umask(022);
  const Outcome packed = Brevia({"photo.gif"});
  ChildCommand restore = run_;
  restore.args = {work_ / "photo.brv"};
  restore.cwd = restored.path();
  const Outcome unpacked = RunPiped(restore);
  umask(mask);
  EXPECT_EQ(packed.status, 0) << packed.out;
  EXPECT_EQ(unpacked.status, 0) << unpacked.out;
  EXPECT_EQ(ReadFile(bin_ / "modes"),
            "600 $$.$$$\n600 $$$.$$\n600 results.dat\n"
            "600 $$$.$$\n600 $$.$$$\n600 results.dat\n");
  ExpectFacts(work_ / "photo.brv", 0644, 981173106, 0);
  ExpectFacts(restored / "photo.gif", 0644, 981173106, 0);
}

}  // namespace
