#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

int open_without_waiting(const char* path, int flags) {
  const int fd = ::open(path, flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  // F_SETFL takes only the status flags from these (O_APPEND among them) and
  // clears O_NONBLOCK, so the flags need not be read back first.
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
    return -1;
  }
  return fd;
}

int create_descriptor(const char* path) {
  return open_without_waiting(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
}

std::FILE* create_file(const char* path) {
  int fd = create_descriptor(path);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
  }
  return file;
}

namespace {

bool copy_facts(const struct stat& facts, int result_fd) {
  const mode_t mode = facts.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
  // The access time is the result's own.
  const struct timespec times[2] = {{0, UTIME_OMIT}, facts.st_mtim};
  // Owner and group where the runner may give them (as root, or a group of
  // its own), as gzip keeps them; a result the runner cannot give away stays
  // its own, which is no failure. Before the mode, which a change of owner
  // may clear bits of.
  if (::fchown(result_fd, facts.st_uid, facts.st_gid) != 0)
    (void)::fchown(result_fd, static_cast<uid_t>(-1), facts.st_gid);
  const bool moded = ::fchmod(result_fd, mode) == 0;
  const bool timed = ::futimens(result_fd, times) == 0;
  return moded && timed;
}

}  // namespace

bool copy_time_and_mode(const char* source, int result_fd) {
  struct stat facts;
  return ::stat(source, &facts) == 0 && copy_facts(facts, result_fd);
}

bool copy_time_and_mode(int source_fd, int result_fd) {
  struct stat facts;
  return ::fstat(source_fd, &facts) == 0 && copy_facts(facts, result_fd);
}

bool copy_time_and_mode(const char* source, const char* result_path) {
  const int fd = open_without_waiting(result_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat facts;
  const bool copied =
      ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && copy_time_and_mode(source, fd);
  ::close(fd);
  return copied;
}

bool close_checked(std::FILE* file) {
  bool good = std::fflush(file) == 0 && !std::ferror(file);
  return std::fclose(file) == 0 && good;
}

namespace {

// The temporary name of the result being written, for the interrupt handlers.
// One result is written at a time in either program.
std::atomic<const char*> unfinished{nullptr};

// Signals held while a name is made or moved, so that an interrupt finds the
// temporary name either not yet there or already published.
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Restores errno on the way out of a failed step whose clean-up calls may set it.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

// "dir/name" -> "dir", "name" -> ".", "/name" -> "/".
void directory_of(const char* path, char* directory, size_t room) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strncpy(directory, ".", room);
  } else {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= room) length = room - 1;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
}

// A fresh hidden name beside the target: "dir/.name.XXXXXX.brevia-part", the
// last part of name cut short so that the whole stays a valid file name; the
// suffix marks it as ours for remove_abandoned_results.
bool make_temp_name(const char* target, char* temp, size_t room) {
  static unsigned counter = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 32) ^ (++counter * 7919u);
  char suffix[7];
  for (char& c : suffix) {
    c = "abcdefghijklmnopqrstuvwxyz0123456789"[mix % 36];
    mix = mix / 36 + 0x9E3779B97F4A7C15ull * (counter + 1);
  }
  suffix[6] = '\0';
  const char* slash = std::strrchr(target, '/');
  const int directory = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const char* name = target + directory;
  const int written =
      std::snprintf(temp, room, "%.*s.%.200s.%s%s", directory, target, name, suffix, kTempSuffix);
  if (written < 0 || static_cast<size_t>(written) >= room) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Whether name is one make_temp_name makes: ".", the target's name, ".",
// six letters or digits, the suffix.
bool is_temp_name(const char* name) {
  const size_t length = std::strlen(name), suffix = std::strlen(kTempSuffix);
  if (name[0] != '.' || length < 1 + 1 + 1 + 6 + suffix) return false;
  if (std::strcmp(name + length - suffix, kTempSuffix) != 0) return false;
  const char* random = name + length - suffix - 6;
  if (random[-1] != '.') return false;
  for (int i = 0; i < 6; ++i)
    if (!((random[i] >= 'a' && random[i] <= 'z') || (random[i] >= '0' && random[i] <= '9')))
      return false;
  return true;
}

// A writer holds a lock on its unfinished file for as long as it lives, so
// that remove_abandoned_results can tell a file still being written from one
// left by a killed writer. False when the file is no longer ours to write:
// another process holds it (one about to remove it as abandoned) or has
// removed it already. A file system without locks leaves it unlocked, and
// then it is never taken for abandoned either.
bool hold_as_live(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat facts;
  return ::fstat(fd, &facts) != 0 || facts.st_nlink > 0;
}

// Asked once: /proc does not come or go while a program writes its results.
bool proc_fd_available() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// A rename is on the disk only once its directory is.
void sync_directory_of(const char* path) {
  char directory[PATH_MAX];
  directory_of(path, directory, sizeof directory);
  const int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace {
const char* facts_source = nullptr;
int facts_source_fd = -1;
}  // namespace

void ResultFile::take_time_and_mode_from(const char* source) {
  facts_source = source;
  facts_source_fd = -1;
}

void ResultFile::take_time_and_mode_from(int source_fd) {
  facts_source = nullptr;
  facts_source_fd = source_fd;
}

void remove_unfinished_result() {
  const char* name = unfinished.load();
  if (name != nullptr && name[0] != '\0') ::unlink(name);
}

bool ResultFile::open(const char* target) {
  discard();
  if (std::strlen(target) >= sizeof target_) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(target_, target);

  // The mode a new file would have been made with, which the result takes
  // only as it gets its name: until then it is its user's alone, whatever it
  // holds. Only the calling thread makes files, so the mask is put back
  // before anyone else could make one under it.
  const mode_t mask = ::umask(077);
  ::umask(mask);
  final_mode_ = 0666 & ~mask;
  struct stat facts;
  if (::lstat(target, &facts) == 0) {
    if (S_ISLNK(facts.st_mode)) {
      errno = ELOOP;
      return false;
    }
    if (S_ISDIR(facts.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(facts.st_mode)) {
      fd_ = create_descriptor(target);
      direct_ = fd_ >= 0;
      return fd_ >= 0;
    }
    // A file written over keeps its permissions, as it did when it was
    // emptied in place.
    final_mode_ = facts.st_mode & 0777;
  } else if (errno != ENOENT) {
    return false;
  }

  char directory[PATH_MAX];
  directory_of(target, directory, sizeof directory);
  // Naming an unnamed file goes through /proc/self/fd; without it the
  // temporary name is the only way.
  if (proc_fd_available()) {
    fd_ = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      // The name it takes just before the rename is a live writer's too.
      hold_as_live(fd_);
    } else if (errno != EOPNOTSUPP && errno != EISDIR) {
      return false;
    }
  }
  if (fd_ < 0) {
    AllSignalsHeld held;
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      if (!make_temp_name(target, temp_, sizeof temp_)) break;
      fd_ = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
      if (fd_ >= 0 && !hold_as_live(fd_)) {
        ::close(fd_);
        fd_ = -1;
      }
    }
    if (fd_ < 0) {
      temp_[0] = '\0';
      return false;
    }
    unfinished.store(temp_);
  }
  return true;
}

std::FILE* ResultFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) stream_ = ::fdopen(fd_, "wb");
  return stream_;
}

bool ResultFile::take_name(int holder) {
  if (!unnamed_) return ::rename(temp_, target_) == 0;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", holder);
  // Where no file has the target's name, the complete file takes it with
  // one link: no temporary name comes and goes in the directory.
  if (::linkat(AT_FDCWD, link, AT_FDCWD, target_, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!make_temp_name(target_, temp_, sizeof temp_)) break;
    unfinished.store(temp_);
    if (::linkat(AT_FDCWD, link, AT_FDCWD, temp_, AT_SYMLINK_FOLLOW) == 0)
      return ::rename(temp_, target_) == 0;
    if (errno != EEXIST) break;
  }
  ErrnoKept kept;
  temp_[0] = '\0';
  return false;
}

bool ResultFile::commit(Durability durability) {
  const bool synced = durability == Durability::synced;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  if (stream_ != nullptr) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
      if (errno == 0) errno = EIO;
      ok = false;
    }
  }
  if (ok && !direct_) {
    ::fchmod(fd_, final_mode_);
    if (facts_source != nullptr) copy_time_and_mode(facts_source, fd_);
    if (facts_source_fd >= 0) copy_time_and_mode(facts_source_fd, fd_);
  }
  if (ok && synced && !direct_ && ::fsync(fd_) != 0) ok = false;
  if (!ok) {
    ErrnoKept kept;
    discard();
    return false;
  }

  AllSignalsHeld held;
  // A second descriptor keeps the file, and the lock that marks it as a live
  // writer's, across the close, which must succeed before the file is named.
  const int holder = direct_ ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (!direct_ && holder < 0) {
    ErrnoKept kept;
    discard();
    return false;
  }
  const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  const bool named = closed == 0 && (direct_ || take_name(holder));
  if (holder >= 0) {
    ErrnoKept kept;
    ::close(holder);
  }
  if (!named) {
    ErrnoKept kept;
    discard();
    return false;
  }
  forget();
  if (synced && !direct_) {
    ErrnoKept kept;
    sync_directory_of(target_);
  }
  return true;
}

void ResultFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  if (temp_[0] != '\0') ::unlink(temp_);
  forget();
}

void ResultFile::forget() {
  const char* mine = temp_;
  unfinished.compare_exchange_strong(mine, nullptr);
  stream_ = nullptr;
  fd_ = -1;
  unnamed_ = false;
  direct_ = false;
  temp_[0] = '\0';
}

int remove_abandoned_results(const char* directory) {
  DIR* folder = ::opendir(directory);
  if (folder == nullptr) return 0;
  const int dir_fd = ::dirfd(folder);
  int removed = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    if (!is_temp_name(entry->d_name)) continue;
    // Open for writing where it may be, which NFS needs for the lock.
    int fd = ::openat(dir_fd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
      fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Free of every lock: its writer has gone. The name must still lead to
    // the file locked, so that nothing else of that name is removed.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::unlinkat(dir_fd, entry->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(folder);
  return removed;
}

}  // namespace platform
