// How many bytes the program can still obtain from its heap.
#ifndef BREVIA_PLATFORM_MEMORY_H
#define BREVIA_PLATFORM_MEMORY_H

#include <cstdint>

namespace platform {

// The smaller of MemAvailable and the headroom left under RLIMIT_AS and
// RLIMIT_DATA, capped at 0xFFFFFFFF.
uint32_t obtainable_heap_bytes();

}  // namespace platform

#endif
