// How many bytes the program can still obtain from its heap, and blocks of
// it backed by huge pages.
#ifndef BREVIA_PLATFORM_MEMORY_H
#define BREVIA_PLATFORM_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace platform {

// bytes from the heap, to be freed with std::free, or null. A block of 2 MiB
// or more starts on a 2 MiB boundary and its whole 2 MiB pages are asked to
// be huge pages: a work area that is cleared and walked all through (the
// pixel coder's 8 MiB of tables) otherwise costs a fresh process one page
// fault for every 4 KiB of it. The tail stays in small pages, so that what
// is never touched is never resident.
uint8_t* allocate_huge_paged(size_t bytes);

// The smaller of MemAvailable and the headroom left under RLIMIT_AS and
// RLIMIT_DATA, capped at 0xFFFFFFFF.
uint32_t obtainable_heap_bytes();

}  // namespace platform

#endif
