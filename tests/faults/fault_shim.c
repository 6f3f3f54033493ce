/* A fault-injection shim for the program tests, loaded with LD_PRELOAD.
 *
 * It counts the calls of each kind that a program makes on files and makes
 * one of them fail, as a full disk, a failing device or a full descriptor
 * table would:
 *
 *   BREVIA_FAULT_PROGRAM  the program affected (its short name: brevia, plica);
 *                         other programs only count
 *   BREVIA_FAULT_KIND     open, read, write, close, rename, sync or lock
 *   BREVIA_FAULT_AT       the number of the call of that kind that fails (1 = the first)
 *   BREVIA_FAULT_ERRNO    the errno it fails with (ENOSPC, EIO, EMFILE as numbers)
 *   BREVIA_FAULT_COUNTS   a file to which every program, as it ends, appends one
 *                         line "program kind count" for each kind, and one
 *                         "program directory-sync count" for the syncs of
 *                         those that were made on a directory
 *
 * Kinds: open is open, openat and fopen; read is read, pread, fread, getc,
 * fgetc and getdelim; write is write, pwrite, writev, fwrite, fprintf and
 * fflush; close is close and fclose; rename is rename, renameat and linkat; sync is
 * fsync and fdatasync; lock is flock. Reads, writes and closes count only on regular files,
 * so the terminal and the pipes a test reads stay intact. A failing close
 * or fclose still closes; a failing stream call also sets the stream's error
 * flag, as a real failure does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum { OPEN, READ, WRITE, CLOSE, RENAME, SYNC, LOCK, KINDS };
static const char* const kind_names[KINDS] = {"open",   "read", "write", "close",
                                              "rename", "sync", "lock"};

static long counts[KINDS];
static long directory_syncs;
static int fault_kind = -1;
static long fault_at = 0;
static int fault_errno = EIO;
static int configured = 0;

static void* lookup(void** slot, const char* name) {
  if (*slot == NULL) *slot = dlsym(RTLD_NEXT, name);
  return *slot;
}
#define LOOKUP(name) lookup((void**)&real_##name, #name)
/* Looked up on first use: other libraries' constructors may open files
 * before this one's has run. */
#define REAL(name) ((__typeof__(real_##name))LOOKUP(name))
#define DECLARE_REAL(ret, name, ...) static ret (*real_##name)(__VA_ARGS__)
DECLARE_REAL(int, open, const char*, int, ...);
DECLARE_REAL(int, openat, int, const char*, int, ...);
DECLARE_REAL(FILE*, fopen, const char*, const char*);
DECLARE_REAL(ssize_t, read, int, void*, size_t);
DECLARE_REAL(ssize_t, pread, int, void*, size_t, off_t);
DECLARE_REAL(size_t, fread, void*, size_t, size_t, FILE*);
DECLARE_REAL(int, getc, FILE*);
DECLARE_REAL(int, fgetc, FILE*);
DECLARE_REAL(ssize_t, __getdelim, char**, size_t*, int, FILE*);
DECLARE_REAL(ssize_t, write, int, const void*, size_t);
DECLARE_REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
DECLARE_REAL(ssize_t, writev, int, const struct iovec*, int);
DECLARE_REAL(size_t, fwrite, const void*, size_t, size_t, FILE*);
DECLARE_REAL(int, fflush, FILE*);
DECLARE_REAL(int, close, int);
DECLARE_REAL(int, fclose, FILE*);
DECLARE_REAL(int, rename, const char*, const char*);
DECLARE_REAL(int, renameat, int, const char*, int, const char*);
DECLARE_REAL(int, linkat, int, const char*, int, const char*, int);
DECLARE_REAL(int, fsync, int);
DECLARE_REAL(int, fdatasync, int);
DECLARE_REAL(int, flock, int, int);

static void write_counts(void);

__attribute__((constructor)) static void set_up(void) {
  LOOKUP(open);
  LOOKUP(openat);
  LOOKUP(fopen);
  LOOKUP(read);
  LOOKUP(pread);
  LOOKUP(fread);
  LOOKUP(getc);
  LOOKUP(fgetc);
  LOOKUP(__getdelim);
  LOOKUP(write);
  LOOKUP(pwrite);
  LOOKUP(fwrite);
  LOOKUP(fflush);
  LOOKUP(close);
  LOOKUP(fclose);
  LOOKUP(rename);
  LOOKUP(renameat);
  LOOKUP(linkat);
  LOOKUP(fsync);
  LOOKUP(fdatasync);
  LOOKUP(flock);
  const char* program = getenv("BREVIA_FAULT_PROGRAM");
  const char* kind = getenv("BREVIA_FAULT_KIND");
  const char* at = getenv("BREVIA_FAULT_AT");
  const char* error = getenv("BREVIA_FAULT_ERRNO");
  if (program != NULL && strcmp(program, program_invocation_short_name) == 0 && kind != NULL &&
      at != NULL) {
    for (int k = 0; k < KINDS; ++k)
      if (strcmp(kind, kind_names[k]) == 0) fault_kind = k;
    fault_at = atol(at);
    if (error != NULL) fault_errno = atoi(error);
  }
  configured = 1;
  atexit(write_counts);
}

/* Appends this program's counts; the shim's own calls are not counted. */
static void write_counts(void) {
  const char* path = getenv("BREVIA_FAULT_COUNTS");
  if (path == NULL) return;
  const int fd = REAL(open)(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[128];
  for (int k = 0; k < KINDS; ++k) {
    const int length = snprintf(line, sizeof line, "%s %s %ld\n", program_invocation_short_name,
                                kind_names[k], counts[k]);
    if (length > 0) REAL(write)(fd, line, (size_t)length);
  }
  const int length = snprintf(line, sizeof line, "%s directory-sync %ld\n",
                              program_invocation_short_name, directory_syncs);
  if (length > 0) REAL(write)(fd, line, (size_t)length);
  REAL(close)(fd);
}

/* Counts a call of the kind; true when this one is to fail (errno is set). */
static int fails(int kind) {
  if (!configured) return 0;
  const long number = ++counts[kind];
  if (kind != fault_kind || number != fault_at) return 0;
  errno = fault_errno;
  return 1;
}

static int regular(int fd) {
  struct stat facts;
  return fd >= 0 && fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
}

static int regular_stream(FILE* stream) { return stream != NULL && regular(fileno(stream)); }

static void mark_error(FILE* stream) { stream->_flags |= _IO_ERR_SEEN; }

static int takes_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fails(OPEN)) return -1;
  return REAL(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (fails(OPEN)) return -1;
  return REAL(openat)(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

FILE* fopen(const char* path, const char* mode) {
  if (fails(OPEN)) return NULL;
  return REAL(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode) __attribute__((alias("fopen")));

ssize_t read(int fd, void* data, size_t size) {
  if (regular(fd) && fails(READ)) return -1;
  return REAL(read)(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (regular(fd) && fails(READ)) return -1;
  return REAL(pread)(fd, data, size, offset);
}
ssize_t pread64(int fd, void* data, size_t size, off_t offset) __attribute__((alias("pread")));

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  if (regular_stream(stream) && fails(READ)) {
    mark_error(stream);
    return 0;
  }
  return REAL(fread)(data, size, count, stream);
}

int getc(FILE* stream) {
  if (regular_stream(stream) && fails(READ)) {
    mark_error(stream);
    return EOF;
  }
  return REAL(getc)(stream);
}

int fgetc(FILE* stream) {
  if (regular_stream(stream) && fails(READ)) {
    mark_error(stream);
    return EOF;
  }
  return REAL(fgetc)(stream);
}

ssize_t __getdelim(char** line, size_t* room, int delimiter, FILE* stream) {
  if (regular_stream(stream) && fails(READ)) {
    mark_error(stream);
    return -1;
  }
  return REAL(__getdelim)(line, room, delimiter, stream);
}
ssize_t getdelim(char** line, size_t* room, int delimiter, FILE* stream)
    __attribute__((alias("__getdelim")));
ssize_t getline(char** line, size_t* room, FILE* stream) {
  return __getdelim(line, room, '\n', stream);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (regular(fd) && fails(WRITE)) return -1;
  return REAL(write)(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (regular(fd) && fails(WRITE)) return -1;
  return REAL(pwrite)(fd, data, size, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
    __attribute__((alias("pwrite")));

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (regular(fd) && fails(WRITE)) return -1;
  return REAL(writev)(fd, pieces, count);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  if (regular_stream(stream) && fails(WRITE)) {
    mark_error(stream);
    return 0;
  }
  return REAL(fwrite)(data, size, count, stream);
}

int fprintf(FILE* stream, const char* format, ...) {
  if (regular_stream(stream) && fails(WRITE)) {
    mark_error(stream);
    return -1;
  }
  va_list args;
  va_start(args, format);
  const int written = vfprintf(stream, format, args);
  va_end(args);
  return written;
}

int fflush(FILE* stream) {
  if (regular_stream(stream) && fails(WRITE)) {
    mark_error(stream);
    return EOF;
  }
  return REAL(fflush)(stream);
}

int close(int fd) {
  if (regular(fd) && fails(CLOSE)) {
    const int saved = errno;
    REAL(close)(fd);
    errno = saved;
    return -1;
  }
  return REAL(close)(fd);
}

int fclose(FILE* stream) {
  if (regular_stream(stream) && fails(CLOSE)) {
    const int saved = errno;
    REAL(fclose)(stream);
    errno = saved;
    return EOF;
  }
  return REAL(fclose)(stream);
}

int rename(const char* from, const char* to) {
  if (fails(RENAME)) return -1;
  return REAL(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (fails(RENAME)) return -1;
  return REAL(renameat)(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (fails(RENAME)) return -1;
  return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

static void count_directory(int fd) {
  struct stat facts;
  if (configured && fstat(fd, &facts) == 0 && S_ISDIR(facts.st_mode)) ++directory_syncs;
}

int fsync(int fd) {
  count_directory(fd);
  if (fails(SYNC)) return -1;
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  count_directory(fd);
  if (fails(SYNC)) return -1;
  return REAL(fdatasync)(fd);
}

int flock(int fd, int operation) {
  if (fails(LOCK)) return -1;
  return REAL(flock)(fd, operation);
}
