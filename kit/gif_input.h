// A GIF opened through giflib's record-level decoder, with the byte position
// tracked so that the kit can bound what the rest of the file can hold.
#ifndef BREVIA_KIT_GIF_INPUT_H
#define BREVIA_KIT_GIF_INPUT_H

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The last comment extension seen by a walk: its sub-blocks joined, cut at
// `most` characters.
struct CommentCapture {
  std::size_t most = 0;
  bool found = false;
  std::string text;
};

class GifInput {
 public:
  GifInput() = default;
  GifInput(const GifInput&) = delete;
  GifInput& operator=(const GifInput&) = delete;
  ~GifInput();

  // Opens the file and reads its signature, screen descriptor and global
  // colour table. False for anything that is not a GIF.
  bool open(const char* name);
  // The same over a file the caller has opened and keeps (it is read from
  // its start, and stays open afterwards), so that every reading of one GIF
  // meets the same file, whatever takes its name meanwhile.
  bool open(std::FILE* file);

  // Walks the records up to the first image descriptor and reads it, together
  // with the local colour table and the LZW code size byte, remembering the
  // last comment passed in `comments` when it is given. False when the file ends,
  // is malformed, or holds no image first.
  bool toFirstImage(CommentCapture* comments);

  // Steps over the current image's data sub-blocks without decoding them.
  bool skipImageData();

  // From just after an image's data: steps over extensions to the next
  // record. True when that is an image separator; its descriptor is then read
  // by readImageDesc.
  bool atNextImage();
  bool readImageDesc();

  // From just after an image's data: walks the records up to the next image
  // descriptor or the end, remembering the last comment. Stops quietly at a
  // malformed record.
  void scanAfterImage(CommentCapture* comments);

  GifFileType* gif() const { return gif_; }
  int version() const { return version_; }
  uint64_t position() const { return position_; }
  uint64_t fileSize() const { return fileSize_; }
  int lastByte() const { return lastByte_; }
  // Whether the last graphic control extension read names a transparent
  // colour; false before any.
  bool transparent() const { return transparent_; }
  // Whether a read of the file failed (an I/O error, not its end).
  bool readFailed() const { return readFailed_; }

 private:
  static int readBytes(GifFileType* gif, GifByteType* buffer, int count);
  bool readExtension(CommentCapture* comments);

  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  GifFileType* gif_ = nullptr;
  uint64_t position_ = 0;
  uint64_t fileSize_ = 0;
  int lastByte_ = -1;
  bool readFailed_ = false;
  bool transparent_ = false;
  int version_ = 0;
};

#endif
