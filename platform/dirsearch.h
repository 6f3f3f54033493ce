// Directory search with the wildcards * and ?, over ordinary files only.
#ifndef BREVIA_PLATFORM_DIRSEARCH_H
#define BREVIA_PLATFORM_DIRSEARCH_H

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
// starts, so files the run creates later are not seen.
class DirectorySearch {
 public:
  // Starts the search; false when nothing matches.
  bool first(std::string_view pattern);
  // Steps to the next match; false when the search is exhausted.
  bool next();
  // The entry found last: its name as stored, and the path to open it by
  // (the pattern's directory part followed by the name).
  const std::string& name() const { return matches_[index_].name; }
  const std::string& path() const { return matches_[index_].path; }

 private:
  struct Match {
    std::string name;
    std::string path;
  };
  std::vector<Match> matches_;
  size_t index_ = 0;
};

}  // namespace platform

#endif
