// Wildcard matching and the directory search: what patterns find and in
// which order, an exact name before other cases, a listing kept until the
// run writes there, and a named file in a directory that cannot be listed.
#include "platform/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;
using platform::DirectorySearch;
using platform::wildcard_match;

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase kMatchCases[] = {
    {"*.gif", "photo.gif", true},
    {"*.gif", "PHOTO.GIF", true},
    {"*.GIF", "photo.gif", true},
    {"*.gif", "photo.gif.bak", false},
    {"*.gif", "gif", false},
    {"*.gif", "a.b.gif", true},
    {"?.gif", "a.gif", true},
    {"?.gif", "ab.gif", false},
    {"?.gif", ".gif", false},
    {"*.*", "readme", true},
    {"*.*", "a.b.c", true},
    {"photo.*", "photo", true},
    {"photo.*", "photos", false},
    {"*", "anything.at.all", true},
    {"photo.gif", "photo.gif", true},
    {"photo.gif", "photo.gi", false},
    {"photo", "photo.gif", false},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxbyyca", false},
    {"*x", "xxxx", true},
    {"**x?", "xxxx", true},
    {"*ab", "aab", true},
    {"a?c*", "abc", true},
    {"a?c*", "ac", false},
    {"\xc9*", "\xc9t\xc9", true},
    {"\xe9", "\xc9", false},  // only A..Z fold
    // Both ends of the alphabet fold, and the neighbours beyond them do not.
    {"A", "a", true},
    {"a", "A", true},
    {"Z", "z", true},
    {"z", "Z", true},
    {"?Z*", "xzebra", true},
    {"@", "`", false},
    {"`", "@", false},
    {"[", "{", false},
    {"{", "[", false},
    {"", "a", false},
};

TEST(WildcardMatch, Table) {
  for (const MatchCase& c : kMatchCases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.gif", "A.GIF", "Z.gif", "c.Gif", ".hidden.gif", "notes.txt"})
      std::ofstream(root_ / name) << "x";
    fs::create_directory(root_ / "d.gif");
    fs::create_symlink("b.gif", root_ / "link.gif");
    fs::create_symlink("nowhere.gif", root_ / "dead.gif");
    fs::create_directory_symlink("d.gif", root_ / "dirlink.gif");
    ASSERT_EQ(mkfifo((root_ / "pipe.gif").c_str(), 0600), 0);
  }
  static std::vector<std::string> names(DirectorySearch& search, bool found) {
    std::vector<std::string> all;
    for (bool more = found; more; more = search.next()) all.push_back(search.name());
    return all;
  }

  TempDir dir_;
  const fs::path root_ = dir_.path();
};

TEST_F(DirectorySearchTest, FindsOrdinaryFilesInByteOrderWithTheirPaths) {
  DirectorySearch search;
  std::string directory = root_.string() + "/";
  ASSERT_TRUE(search.first(directory + "*.gif"));
  std::vector<std::string> found, paths;
  do {
    found.push_back(search.name());
    paths.push_back(search.path());
  } while (search.next());
  EXPECT_EQ(found, (std::vector<std::string>{"A.GIF", "Z.gif", "b.gif", "c.Gif", "link.gif"}));
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(paths[i], directory + found[i]);
  EXPECT_FALSE(search.next());
}

TEST_F(DirectorySearchTest, PatternsAndMisses) {
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  const std::string dir = root_.string() + "/";
  const Case cases[] = {
      {dir + "a.gif", {"A.GIF"}},
      {dir + "?.gif", {"A.GIF", "Z.gif", "b.gif", "c.Gif"}},
      {dir + "*.*", {"A.GIF", "Z.gif", "b.gif", "c.Gif", "link.gif", "notes.txt"}},
      {dir + "*.brv", {}},
      {dir + "d.gif", {}},        // a directory
      {dir + "dead.gif", {}},     // a dangling link
      {dir + ".hidden.gif", {}},  // a hidden file, even named exactly
      {dir + "pipe.gif", {}},     // a FIFO
      {dir, {}},                  // no name part
      {dir + "missing/*.gif", {}},
  };
  for (const Case& c : cases) {
    DirectorySearch search;
    bool found = search.first(c.pattern);
    EXPECT_EQ(found, !c.expected.empty()) << c.pattern;
    EXPECT_EQ(names(search, found), c.expected) << c.pattern;
  }
}

TEST_F(DirectorySearchTest, BarePatternSearchesTheCurrentDirectory) {
  fs::path before = fs::current_path();
  fs::current_path(root_);
  DirectorySearch search;
  bool found = search.first("*.TXT");
  fs::current_path(before);
  ASSERT_TRUE(found);
  EXPECT_EQ(search.name(), "notes.txt");
  EXPECT_EQ(search.path(), "notes.txt");
  EXPECT_FALSE(search.next());
}

TEST_F(DirectorySearchTest, MatchesAreTakenWhenTheSearchStarts) {
  DirectorySearch search;
  ASSERT_TRUE(search.first(root_.string() + "/*.txt"));
  std::ofstream(root_ / "later.txt") << "x";
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(DirectorySearchTest, ListingIsKeptUntilTheRunWritesThere) {
  DirectorySearch search;
  const std::string dir = root_.string() + "/";
  ASSERT_TRUE(search.first(dir + "*.txt"));
  std::ofstream(root_ / "later.txt") << "x";
  // A later pattern over the same directory, however it is spelt, reuses the
  // listing taken first...
  ASSERT_TRUE(search.first(dir + "./*.TXT"));
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"notes.txt"}));
  // ...while a name without wildcards is looked up where it stands.
  ASSERT_TRUE(search.first(dir + "later.txt"));
  EXPECT_EQ(search.path(), dir + "later.txt");
  // Once the run has written there, the directory is listed again.
  search.written_in(root_.string() + "/.");
  ASSERT_TRUE(search.first(dir + "*.txt"));
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"later.txt", "notes.txt"}));
  // Writing in another directory keeps the listing.
  std::ofstream(root_ / "third.txt") << "x";
  search.written_in(root_.string() + "/d.gif");
  ASSERT_TRUE(search.first(dir + "*.txt"));
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"later.txt", "notes.txt"}));
}

TEST_F(DirectorySearchTest, ExactNameWinsOverOtherCases) {
  // a.gif and A.GIF both exist: a name typed exactly is that file alone; a
  // name that exists in another case only is found by its listing.
  std::ofstream(root_ / "a.gif") << "x";
  DirectorySearch search;
  const std::string dir = root_.string() + "/";
  ASSERT_TRUE(search.first(dir + "a.gif"));
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"a.gif"}));
  ASSERT_TRUE(search.first(dir + "C.GIF"));
  EXPECT_EQ(names(search, true), (std::vector<std::string>{"c.Gif"}));
}

TEST_F(DirectorySearchTest, NameInADirectoryThatCannotBeListed) {
  // Entered but not listed: only search permission. Run as nobody, since
  // permissions do not bind root.
  fs::create_directory(root_ / "noread");
  std::ofstream(root_ / "noread" / "w.gif") << "x";
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root_ / "noread", fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root_ / "noread" / "w.gif", fs::perms::owner_all | fs::perms::others_read);
  const std::string dir = (root_ / "noread").string() + "/";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
    DirectorySearch search;
    if (search.first(dir + "*.gif")) _exit(2);  // the listing must be refused
    if (!search.first(dir + "w.gif") || search.path() != dir + "w.gif") _exit(3);
    _exit(search.next() ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
