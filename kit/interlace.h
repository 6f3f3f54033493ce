// An interlaced GIF image's rows come in four passes: every 8th row from 0,
// every 8th from 4, every 4th from 2 and every 2nd from 1.
#ifndef BREVIA_KIT_INTERLACE_H
#define BREVIA_KIT_INTERLACE_H

#include <cstdint>

inline constexpr int kInterlacePasses = 4;
inline constexpr uint32_t kInterlaceStart[kInterlacePasses] = {0, 4, 2, 1};
inline constexpr uint32_t kInterlaceStep[kInterlacePasses] = {8, 8, 4, 2};

#endif
