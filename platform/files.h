// Creating output files safely.
#ifndef BREVIA_PLATFORM_FILES_H
#define BREVIA_PLATFORM_FILES_H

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
// do across a round trip. The result is an open descriptor, or a path whose
// symbolic link is not followed and which must be a regular file. False when
// anything could not be read or set; that is no failure of the result, and
// callers go on either way.
bool copy_time_and_mode(const char* source, int result_fd);
bool copy_time_and_mode(const char* source, const char* result_path);

// Flushes and closes; false when any write or the close failed.
bool close_checked(std::FILE* file);

}  // namespace platform

#endif
