// Directory search with the wildcards * and ?, over ordinary files only.
#ifndef BREVIA_PLATFORM_DIRSEARCH_H
#define BREVIA_PLATFORM_DIRSEARCH_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Case-insensitive match of one name against a pattern: * matches any run of
// characters (dots included), ? exactly one character, and *.* every name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A search over a path whose last component may hold * and ?. It finds
// regular files (a symbolic link to one counts) whose names do not begin with
// a dot, in byte order of their names. The matches are taken when the search
// starts, so files the run creates later are not seen by it.
//
// A name without wildcards is looked up where it stands, without listing its
// directory, so it is found also in a directory that can be entered but not
// listed; only when no file has exactly that name is the directory listed
// for one whose name differs in case. A directory's listing is kept for the
// later searches of the run, so that many arguments over one directory list
// it once, until written_in says the run has written a file there.
class DirectorySearch {
 public:
  // Starts the search; false when nothing matches.
  bool first(std::string_view pattern);
  // Steps to the next match; false when the search is exhausted.
  bool next();
  // The entry found last: its name as stored (as typed, for a name looked up
  // where it stands), and the path to open it by (the pattern's directory
  // part followed by the name).
  const std::string& name() const { return matches_[index_].name; }
  const std::string& path() const { return matches_[index_].path; }

  // The run has written a file in the directory: its kept listing is
  // dropped, so that the next search lists it again and sees the new file.
  void written_in(const std::string& directory);

 private:
  struct Match {
    std::string name;
    std::string path;
  };
  // One name of a listing; whether it is a regular file is found out the
  // first time a pattern matches it.
  struct Entry {
    std::string name;
    int8_t regular = -1;
  };
  struct Listing {
    dev_t device;
    ino_t inode;
    std::vector<Entry> entries;  // in byte order, hidden names left out
  };
  Listing* listing_of(const std::string& directory);
  void search_listing(const std::string& directory, std::string_view name_pattern);

  std::vector<Match> matches_;
  size_t index_ = 0;
  std::vector<Listing> listings_;
};

}  // namespace platform

#endif
