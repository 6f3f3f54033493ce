#include "memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The value in kB of one "Name:  value kB" line of a /proc file, in bytes;
// UINT64_MAX when the file or the line is missing. Read into the stack with
// plain system calls: the figure is wanted most when the heap has nothing left
// to give, and a stream's buffer would have to come from there.
uint64_t proc_kilobytes(const char* file, const char* key) {
  char text[8192];
  size_t size = 0;
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  while (size < sizeof text - 1) {
    const ssize_t got = ::read(fd, text + size, sizeof text - 1 - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  ::close(fd);
  text[size] = '\0';
  const size_t key_length = std::strlen(key);
  for (const char* line = text; *line != '\0';) {
    unsigned long long kilobytes;
    if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':' &&
        std::sscanf(line + key_length + 1, "%llu", &kilobytes) == 1)
      return static_cast<uint64_t>(kilobytes) * 1024;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return UINT64_MAX;
}

// What is left under a resource limit, given what the process uses of it now.
uint64_t headroom(int resource, uint64_t used) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  if (used == UINT64_MAX) return UINT64_MAX;
  uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

uint8_t* allocate_huge_paged(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < kHugePage) return static_cast<uint8_t*>(std::malloc(bytes));
  void* block = nullptr;
  if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
  // Only advice: without huge pages the block works as any other.
  (void)madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(block);
}

uint32_t obtainable_heap_bytes() {
  uint64_t bytes = proc_kilobytes("/proc/meminfo", "MemAvailable");
  uint64_t address_space = headroom(RLIMIT_AS, proc_kilobytes("/proc/self/status", "VmSize"));
  uint64_t data = headroom(RLIMIT_DATA, proc_kilobytes("/proc/self/status", "VmData"));
  if (address_space < bytes) bytes = address_space;
  if (data < bytes) bytes = data;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

}  // namespace platform
