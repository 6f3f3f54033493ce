#include "dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

unsigned char fold(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Greedy match with one backtrack point: the last * seen takes one more
// character whenever the rest fails. Linear in practice, never exponential.
bool match_plain(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (match_plain(pattern, name)) return true;
  // A closing ".*" also stands for "no extension at all", so *.* finds
  // every name, with or without a dot.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return match_plain(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool DirectorySearch::first(std::string_view pattern) {
  matches_.clear();
  index_ = 0;
  size_t slash = pattern.rfind('/');
  std::string directory =
      slash == std::string_view::npos ? std::string() : std::string(pattern.substr(0, slash + 1));
  std::string_view name_pattern =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (name_pattern.empty()) return false;

  DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) return false;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.' || !wildcard_match(name_pattern, name)) continue;
    std::string path = directory + std::string(name);
    struct stat facts;
    if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    matches_.push_back({std::string(name), std::move(path)});
  }
  ::closedir(folder);

  // std::string compares as unsigned bytes, which is the order wanted.
  std::sort(matches_.begin(), matches_.end(),
            [](const Match& a, const Match& b) { return a.name < b.name; });
  return !matches_.empty();
}

bool DirectorySearch::next() {
  if (index_ >= matches_.size()) return false;
  ++index_;
  return index_ < matches_.size();
}

}  // namespace platform
