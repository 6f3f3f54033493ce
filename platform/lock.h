// One run at a time in a directory: an exclusive lock on the directory itself.
#ifndef BREVIA_PLATFORM_LOCK_H
#define BREVIA_PLATFORM_LOCK_H

namespace platform {

// Takes an exclusive lock (flock) on the directory, waiting for it when another
// process holds it; waiting() is called once, before the wait begins. The lock
// leaves no file behind and lasts until the process and every child that
// inherited its descriptor have ended: the descriptor is kept open on purpose
// across exec, so a program started while the lock is held holds it too. An
// interrupt stops the wait only through its handler, which ends the program.
// Returns false, with errno set, when the directory cannot be locked at all
// (it cannot be opened, or its file system has no locks); the caller then
// goes on without one.
bool lock_directory(const char* directory, void (*waiting)());

}  // namespace platform

#endif
