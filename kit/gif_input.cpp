/*
 * Steps through a GIF's records with giflib, which fetches its bytes through readBytes, where
 * position, last byte and read errors are noted. giflib only moves forward, so the calls must
 * follow the file: open, toFirstImage, skipImageData, then either scanAfterImage or atNextImage
 * with readImageDesc. Extensions met on the way pass through readExtension, which records
 * transparency and, if asked, comments.
 */
#include "gif_input.h"

#include <cctype>

GifInput::~GifInput() {
  if (gif_ != nullptr) {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
  // Closed only after giflib is done with it, and only if opened here by name.
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
}

int GifInput::readBytes(GifFileType* gif, GifByteType* buffer, int count) {
  auto* self = static_cast<GifInput*>(gif->UserData);
  if (count <= 0) return 0;
  std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), self->file_);
  self->position_ += got;
  // A short count at the end of the file is no read failure; only the stream's error flag makes it
  // one.
  if (got < static_cast<std::size_t>(count) && std::ferror(self->file_)) self->readFailed_ = true;
  if (got > 0) self->lastByte_ = buffer[got - 1];
  return static_cast<int>(got);
}

bool GifInput::open(const char* name) {
  std::FILE* file = std::fopen(name, "rbe");
  if (file == nullptr) return false;
  // Set before the checks in the other open, so that the destructor closes the file even when they
  // fail.
  ownsFile_ = true;
  return open(file);
}

bool GifInput::open(std::FILE* file) {
  file_ = file;
  // An error flag left from earlier use would make readBytes report a failure that is not its own.
  std::clearerr(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
  unsigned char signature[6];
  // Read past readBytes, so position_ stays 0; the file is rewound below and giflib reads these
  // bytes again.
  if (std::fread(signature, 1, 6, file_) != 6) return false;
  if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F') return false;
  if (!std::isdigit(signature[3]) || !std::isdigit(signature[4])) return false;
  // The two digits as a number: "GIF89a" gives 89.
  version_ = (signature[3] - '0') * 10 + (signature[4] - '0');
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  long size = std::ftell(file_);
  if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  fileSize_ = static_cast<uint64_t>(size);
  int error = 0;
  gif_ = DGifOpen(this, &GifInput::readBytes, &error);
  return gif_ != nullptr;
}

bool GifInput::readExtension(CommentCapture* comments) {
  // giflib hands the extension's sub-blocks one by one, each with its length
  // in byte 0; a null block marks the terminator.
  GifByteType* block = nullptr;
  int label = 0;
  if (DGifGetExtension(gif_, &label, &block) == GIF_ERROR) return false;
  bool comment = label == COMMENT_EXT_FUNC_CODE && comments != nullptr;
  // The flag of the transparent colour is bit 0 of the packed byte that
  // begins the control's one sub-block.
  if (label == GRAPHICS_EXT_FUNC_CODE)
    transparent_ = block != nullptr && block[0] >= 1 && (block[1] & 1);
  std::string text;
  while (block != nullptr) {
    // Sub-blocks beyond the limit are still read, to reach the terminator. With a limit of 300,
    // blocks of 255 and 100 bytes add 255 and 45.
    if (comment && text.size() < comments->most) {
      std::size_t take = block[0];
      if (take > comments->most - text.size()) take = comments->most - text.size();
      text.append(reinterpret_cast<const char*>(block + 1), take);
    }
    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
  }
  // A later comment replaces an earlier one, even if it is empty.
  if (comment) {
    comments->found = true;
    comments->text = std::move(text);
  }
  return true;
}

bool GifInput::toFirstImage(CommentCapture* comments) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        if (!readExtension(comments)) return false;
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return DGifGetImageDesc(gif_) != GIF_ERROR;
      // The end of the GIF before any image counts as failure.
      default:
        return false;
    }
  }
}

bool GifInput::skipImageData() {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
  while (block != nullptr)
    if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
  return true;
}

bool GifInput::atNextImage() {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return true;
    // Comments are passed over here, but a graphic control extension still updates transparent_
    // for the coming image.
    if (type != EXTENSION_RECORD_TYPE || !readExtension(nullptr)) return false;
  }
}

bool GifInput::readImageDesc() { return DGifGetImageDesc(gif_) != GIF_ERROR; }

// Returns no result: the caller looks at comments->found and at readFailed() to tell a plain end
// from an I/O error.
void GifInput::scanAfterImage(CommentCapture* comments) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return;
    if (type != EXTENSION_RECORD_TYPE) return;
    // A comment cut short by the end of the file is not taken: readExtension
    // only replaces the remembered one once the extension is complete.
    if (!readExtension(comments)) return;
  }
}
