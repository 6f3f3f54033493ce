// Comment capture from a GIF and the comment choice for the GIFs written.
#include "comment.h"

#include <cstring>
#include <string>

#include "gif_input.h"
#include "kit.h"

namespace {
GifChoice gChoice;
}

const GifChoice& currentGifChoice() { return gChoice; }

int setgifcomment(int version, const char* text) {
  if (version == 89) {
    gChoice.version = 89;
    gChoice.comment = text != nullptr ? text : "";
  } else {
    gChoice.version = 87;
    gChoice.comment.clear();
  }
  return kKitOk;
}

namespace {

int commentOf(GifInput& in, char* text, std::size_t capacity) {
  CommentCapture capture;
  capture.most = capacity - 1;
  // The last comment before the first image wins; only without one do the
  // records after the image's data count. The way to the first image is the
  // one gifinfo has walked already, so failing on it is failing to read the
  // file, never "no comment". Past the image a malformed record only ends
  // the search; a read error fails it.
  if (!in.toFirstImage(&capture)) return kKitBadFile;
  if (!capture.found && in.skipImageData()) in.scanAfterImage(&capture);
  if (in.readFailed()) return kKitBadFile;
  if (!capture.found) return kKitOk;
  std::memcpy(text, capture.text.data(), capture.text.size());
  text[capture.text.size()] = '\0';
  return kKitOk;
}

}  // namespace

int getgifcomment(const char* name, char* text, std::size_t capacity) {
  if (text == nullptr || capacity == 0) return kKitUnsupported;
  text[0] = '\0';
  GifInput in;
  return in.open(name) ? commentOf(in, text, capacity) : kKitBadFile;
}

int getgifcomment(std::FILE* file, char* text, std::size_t capacity) {
  if (text == nullptr || capacity == 0) return kKitUnsupported;
  text[0] = '\0';
  GifInput in;
  return in.open(file) ? commentOf(in, text, capacity) : kKitBadFile;
}
