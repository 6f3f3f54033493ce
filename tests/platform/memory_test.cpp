// The obtainable heap figure of the memory test: it follows lowered limits
// and, with none, sees the memory available; and the huge-paged blocks of
// plica's work areas.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t status_kilobytes(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long value = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, key, std::strlen(key)) == 0)
      std::sscanf(line + std::strlen(key) + 1, "%llu", &value);
  std::fclose(status);
  return value * 1024;
}

// In a child: lower one limit to what is used now plus 4 MiB and report
// whether the obtainable figure is about those 4 MiB.
TEST(ObtainableHeapBytes, FollowsLoweredLimits) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  struct Case {
    int resource;
    const char* usage_key;
  };
  const uint64_t kRoom = 4 << 20;
  for (const Case& c : {Case{RLIMIT_AS, "VmSize"}, Case{RLIMIT_DATA, "VmData"}}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{};
      getrlimit(c.resource, &limit);
      limit.rlim_cur = status_kilobytes(c.usage_key) + kRoom;
      if (setrlimit(c.resource, &limit) != 0) _exit(2);
      uint32_t obtainable = platform::obtainable_heap_bytes();
      _exit(obtainable <= kRoom && obtainable >= kRoom - (1 << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.usage_key;
  }
}

TEST(ObtainableHeapBytes, UnlimitedProcessSeesAvailableMemory) {
  // Without a lowered limit the figure is the system's available memory: far
  // more than the few hundred kilobytes either program needs.
  EXPECT_GT(platform::obtainable_heap_bytes(), 1u << 20);
}

// A work area of 8.25 MiB is on a 2 MiB boundary and writable to its last
// byte; a small block is an ordinary one.
TEST(AllocateHugePaged, GivesWholeBlocksOfEverySize) {
  for (size_t bytes : {size_t{100}, size_t{2} << 20, size_t{8448} * 1024 + 63000}) {
    uint8_t* block = platform::allocate_huge_paged(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    if (bytes >= (size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t{2} << 20), 0u) << bytes;
    }
    std::memset(block, 0xA5, bytes);
    EXPECT_EQ(block[bytes - 1], 0xA5);
    std::free(block);
  }
}

// Under a limit that leaves no room for it, a large block is refused with
// null, which is how plica learns to take fewer workers.
TEST(AllocateHugePaged, AnswersNullWhenTheLimitLeavesNoRoom) {
#ifdef BREVIA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory cannot run under a lowered limit";
#endif
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = status_kilobytes("VmSize") + (4 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    _exit(platform::allocate_huge_paged(size_t{8448} * 1024) == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
