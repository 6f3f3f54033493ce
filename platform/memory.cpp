#include "memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The value in kB of one "Name:  value kB" line of a /proc file, in bytes;
// UINT64_MAX when the file or the line is missing.
uint64_t proc_kilobytes(const char* file, const char* key) {
  uint64_t bytes = UINT64_MAX;
  std::FILE* stream = std::fopen(file, "re");
  if (stream == nullptr) return bytes;
  char line[256];
  size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof line, stream) != nullptr) {
    unsigned long long kilobytes;
    if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':' &&
        std::sscanf(line + key_length + 1, "%llu", &kilobytes) == 1) {
      bytes = static_cast<uint64_t>(kilobytes) * 1024;
      break;
    }
  }
  std::fclose(stream);
  return bytes;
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

uint32_t obtainable_heap_bytes() {
  uint64_t bytes = proc_kilobytes("/proc/meminfo", "MemAvailable");
  uint64_t address_space = headroom(RLIMIT_AS, proc_kilobytes("/proc/self/status", "VmSize"));
  uint64_t data = headroom(RLIMIT_DATA, proc_kilobytes("/proc/self/status", "VmData"));
  if (address_space < bytes) bytes = address_space;
  if (data < bytes) bytes = data;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

}  // namespace platform
