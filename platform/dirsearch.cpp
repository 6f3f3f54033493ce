/*
 * Turns a path pattern into a list of matching regular files and steps through it. A search first
 * tries a wildcard-free name directly with stat, and otherwise filters the directory's sorted
 * listing, which is read once and kept under its device and inode numbers. The matches are copies,
 * so dropping a kept listing leaves a running search intact. The current name and path may be read
 * only after the last first() or next() returned true.
 */
#include "dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

// Folds only ASCII A to Z; bytes of 128 and above, such as those of UTF-8 letters, must match
// exactly.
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
      // With "a*b" against "abcb", the star first takes nothing and b matches, but the pattern
      // ends at c. The star then takes "b", then "bc", and the last b completes the match.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_regular_file(const std::string& path) {
  struct stat facts;
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// Device and inode name the directory itself, so "dir/" and "./dir/" share one listing. An empty
// string means the current directory.
bool identify(const std::string& directory, dev_t& device, ino_t& inode) {
  struct stat facts;
  if (::stat(directory.empty() ? "." : directory.c_str(), &facts) != 0) return false;
  device = facts.st_dev;
  inode = facts.st_ino;
  return true;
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
  // The slash stays on the directory part, so that adding a name gives a path and "/" remains the
  // root.
  std::string directory =
      slash == std::string_view::npos ? std::string() : std::string(pattern.substr(0, slash + 1));
  std::string_view name_pattern =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (name_pattern.empty() || name_pattern[0] == '.') return false;

  if (name_pattern.find_first_of("*?") == std::string_view::npos) {
    std::string path = directory + std::string(name_pattern);
    if (is_regular_file(path)) {
      matches_.push_back({std::string(name_pattern), std::move(path)});
      return true;
    }
  }
  search_listing(directory, name_pattern);
  return !matches_.empty();
}

// The pointer leads into listings_, so it holds only until a listing is added or removed. Null
// means the directory could not be identified or opened.
DirectorySearch::Listing* DirectorySearch::listing_of(const std::string& directory) {
  dev_t device;
  ino_t inode;
  if (!identify(directory, device, inode)) return nullptr;
  for (Listing& kept : listings_)
    if (kept.device == device && kept.inode == inode) return &kept;

  DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
  if (folder == nullptr) return nullptr;
  Listing listing{device, inode, {}};
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') listing.entries.push_back({entry->d_name});
  }
  ::closedir(folder);
  // std::string compares as unsigned bytes, which is the order wanted.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  listings_.push_back(std::move(listing));
  return &listings_.back();
}

void DirectorySearch::search_listing(const std::string& directory, std::string_view name_pattern) {
  Listing* listing = listing_of(directory);
  if (listing == nullptr) return;
  for (Entry& entry : listing->entries) {
    if (!wildcard_match(name_pattern, entry.name)) continue;
    std::string path = directory + entry.name;
    // The stat result is kept in the entry, so later searches matching the same name skip the
    // call.
    if (entry.regular < 0) entry.regular = is_regular_file(path) ? 1 : 0;
    if (entry.regular) matches_.push_back({entry.name, std::move(path)});
  }
}

void DirectorySearch::written_in(const std::string& directory) {
  dev_t device;
  ino_t inode;
  if (!identify(directory, device, inode)) {
    // Without an identity there is no telling which listing is stale, so all are dropped.
    listings_.clear();
    return;
  }
  for (size_t i = 0; i < listings_.size(); ++i)
    if (listings_[i].device == device && listings_[i].inode == inode) {
      listings_.erase(listings_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

bool DirectorySearch::next() {
  // Once exhausted, index_ stays at the size of matches_, and further calls keep returning false.
  if (index_ >= matches_.size()) return false;
  ++index_;
  return index_ < matches_.size();
}

}  // namespace platform
