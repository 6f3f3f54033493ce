// The version and comment that savegif writes, chosen by setgifcomment and
// kept for the whole run.
#ifndef BREVIA_KIT_COMMENT_H
#define BREVIA_KIT_COMMENT_H

#include <string>

struct GifChoice {
  int version = 87;     // 87 or 89
  std::string comment;  // written only for version 89, and only when not empty
};

const GifChoice& currentGifChoice();

#endif
