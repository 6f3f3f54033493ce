// Front-end state shared by the image conversion, the payload and the file
// loop: the version and comment of the GIF being handled.
#ifndef BREVIA_STATE_H
#define BREVIA_STATE_H

#include <cstdint>
#include <string>

// The GIF version number of the current file: 87 or 89 (set by
// ConvertGifToUno when packing, read from the payload when restoring).
extern int16_t iVersion;

// The comment of the current GIF, at most 9999 characters and no zero byte;
// meaningful only when iVersion is 89.
extern std::string szComments;

// The most characters of comment the system keeps.
inline constexpr std::size_t kMaxComment = 9999;

// The BMP working file in the current directory.
inline constexpr const char* kBmpTemp = "$$.$$$";

#endif
