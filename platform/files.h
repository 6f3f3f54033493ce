// Creating output files safely, and writing results whole or not at all.
#ifndef BREVIA_PLATFORM_FILES_H
#define BREVIA_PLATFORM_FILES_H

#include <sys/types.h>

#include <climits>
#include <cstdio>

namespace platform {

// fopen(path, "wb") that refuses to follow a symbolic link standing in the
// file's place (O_NOFOLLOW) and creates the file with mode 0666 & ~umask.
// A FIFO in its place that nobody reads is refused at once (ENXIO) instead of
// blocking. Returns nullptr with errno set on failure.
std::FILE* create_file(const char* path);

// open(path, flags, 0666) that never waits for the other end of a FIFO: opened
// for writing, a FIFO that nobody reads fails at once (ENXIO); opened for
// reading, one that nobody writes reads as empty. The descriptor returned
// blocks as usual. -1 with errno on failure.
int open_without_waiting(const char* path, int flags);

// The same as create_file, as a bare descriptor (opened O_WRONLY, close-on-exec):
// no allocation is made, so it works when memory is short. -1 with errno on failure.
int create_descriptor(const char* path);

// Gives a finished result the modification time and the permission bits of
// source, less the set-user-ID and set-group-ID bits, as compression tools
// do across a round trip. The source is a path or an open descriptor; the
// result is an open descriptor, or a path whose symbolic link is not followed
// and which must be a regular file. False when
// anything could not be read or set; that is no failure of the result, and
// callers go on either way.
bool copy_time_and_mode(const char* source, int result_fd);
bool copy_time_and_mode(const char* source, const char* result_path);
bool copy_time_and_mode(int source_fd, int result_fd);

// Flushes and closes; false when any write or the close failed.
bool close_checked(std::FILE* file);

// A result file that appears under its name only once it is complete. It is
// written to a file in the target's directory that has no name yet
// (O_TMPFILE), or, where the file system cannot make one, to a hidden
// temporary name of its own; commit() flushes it to the disk and only then
// puts it in the target's place in one step (a link where no file has the
// name, else a rename over it), and then flushes the directory, so that a
// result reported done survives a crash under its name. Until then an
// existing target stays as it was, and a failure or a kill leaves no
// partial file under the target's name. While it is written it can be read
// by its user alone (mode 0600); at commit it takes the permissions of the
// file it replaces, else those a new file gets (0666 less the umask), and
// then those of take_time_and_mode_from's source.
//
// A target that exists and is no regular file is not replaced: a symbolic
// link is refused (ELOOP), a directory fails (EISDIR), and a FIFO or device is
// written directly (a FIFO nobody reads fails at once with ENXIO).
class ResultFile {
 public:
  ResultFile() = default;
  ~ResultFile() { discard(); }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // False with errno when no file could be set up.
  bool open(const char* target);
  // The descriptor to write (and to set the mode or times of before commit).
  int fd() const { return fd_; }
  // A stream over fd(), made on first use and closed by commit or discard;
  // nullptr with errno when it cannot be made.
  std::FILE* stream();
  // What commit() asks of the disk.
  enum class Durability {
    synced,   // a result: the file is synced before it is named, the directory after
    unsynced  // a working file that is read once and deleted: the disk is not waited for
  };
  // Flushes the stream, syncs the file and puts it in the target's place,
  // then syncs the directory (for Durability::unsynced neither sync). False
  // with errno when any step up to the naming failed; the target is then as
  // it was and nothing of this file is left. A directory that cannot be
  // synced fails nothing: the file has its name, and is whole on the disk.
  bool commit(Durability durability = Durability::synced);
  // Drops the unfinished file; harmless when there is none.
  void discard();

  // The file whose modification time and permission bits every result
  // committed from now on takes (copy_time_and_mode) before it gets its name,
  // so that it never shows under its name without them; nullptr for none.
  // The text must stay alive until the next call. Failing to set them does
  // not fail the result. The source may also be an open descriptor (-1 for
  // none), which must stay open until the next call: the very file read,
  // whatever has its name by then.
  static void take_time_and_mode_from(const char* source);
  static void take_time_and_mode_from(int source_fd);

 private:
  // Gives the closed file, still open as holder, the target's name.
  bool take_name(int holder);
  void forget();

  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  mode_t final_mode_ = 0;  // the permissions it takes at commit (0600 until then)
  bool unnamed_ = false;   // O_TMPFILE: no name until commit
  bool direct_ = false;    // written in place: a FIFO or a device
  char target_[PATH_MAX] = {};
  char temp_[PATH_MAX] = {};  // the temporary name, once it has one
};

// The end of the hidden name a result is written under where no unnamed
// file can be made: ".NAME.XXXXXX.brevia-part" beside its target.
inline constexpr const char* kTempSuffix = ".brevia-part";

// Removes from the directory every hidden result file of that form that no
// live writer holds: what a writer killed before its commit left (its lock
// ended with it). Files of other users that cannot be opened, and anything
// in a directory that cannot be listed, stay. Returns how many were removed.
int remove_abandoned_results(const char* directory);

// Removes the temporary name of the result being written, if it has one.
// Async-signal-safe, for the interrupt handlers of both programs.
void remove_unfinished_result();

}  // namespace platform

#endif
