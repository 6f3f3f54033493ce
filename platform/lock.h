// One run at a time in a directory: an exclusive lock on the directory itself,
// or on a lock file of its own where the directory cannot be opened.
#ifndef BREVIA_PLATFORM_LOCK_H
#define BREVIA_PLATFORM_LOCK_H

namespace platform {

// The lock file's name inside the directory; it exists only while a run holds
// the lock where the directory itself cannot serve.
inline constexpr const char* kLockFileName = ".brevia-lock";

// Takes an exclusive lock (flock) on the directory, waiting for it when another
// process holds it; waiting() is called once, before the wait begins. The
// lock lasts until the process and every child that inherited its descriptor
// have ended: the descriptor is kept open on purpose across exec, so a
// program started while the lock is held holds it too. An interrupt stops the
// wait only through its handler, which ends the program.
//
// The directory's own lock leaves no file behind, but it needs the right to
// list the directory. A directory that someone may write and enter but not
// list (an upload drop box, mode 0333 or 0733) is locked through the file
// kLockFileName in it instead, by every run there: one that can list it takes
// both locks, the directory's first. On a file system that cannot lock a
// directory opened for reading (NFS, where flock fails with EBADF) every run
// locks that file alone. release_directory_lock() removes the file at the
// end; a waiter that was given the lock on a file since removed takes the
// new one.
//
// Returns false, with errno set, when no lock can be had (the directory
// cannot be opened and no lock file made, or its file system has no locks):
// the caller must then not work there.
bool lock_directory(const char* directory, void (*waiting)());

// Removes the lock file this process made or took, if any; the lock itself
// ends with the descriptors. For the end of the run, when nothing in the
// directory is touched any more. Async-signal-safe.
void release_directory_lock();

}  // namespace platform

#endif
