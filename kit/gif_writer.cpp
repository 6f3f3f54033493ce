// The GIF writer: one 8-bit image as a single-image GIF87a or GIF89a file.
#include <cerrno>
#include <cstring>

#include "byte_order.h"
#include "comment.h"
#include "file_out.h"
#include "kit.h"
#include "lzw_encoder.h"

namespace {

constexpr std::size_t kImageBlockMost = 254;
constexpr std::size_t kCommentBlockMost = 255;

}  // namespace

int savegif(const char* name, const Image& image) {
  if (image.ibuff == nullptr || image.bpp != 8) return kKitUnsupported;
  if (image.width == 0 || image.length == 0 || image.width > 65535 || image.length > 65535)
    return kKitUnsupported;
  const GifChoice& choice = currentGifChoice();

  // Signature, screen descriptor, colour table and image descriptor in one go.
  uint8_t head[13 + 768 + 10 + 1] = {};
  std::memcpy(head, choice.version == 89 ? "GIF89a" : "GIF87a", 6);
  put16(head + 6, image.width);
  put16(head + 8, image.length);
  head[10] = 0xF7;  // global table of 256 entries, colour resolution 8
  int colors = image.colors < 0 ? 0 : image.colors > 256 ? 256 : image.colors;
  for (int i = 0; i < colors; ++i) {
    head[13 + 3 * i] = image.palette[i].red;
    head[13 + 3 * i + 1] = image.palette[i].green;
    head[13 + 3 * i + 2] = image.palette[i].blue;
  }
  uint8_t* desc = head + 13 + 768;
  desc[0] = 0x2C;
  put16(desc + 5, image.width);
  put16(desc + 7, image.length);
  desc[10] = 8;  // LZW minimum code size

  // The GIF is a result: an existing file of its name stays until it is complete.
  FileOut out;
  auto failed = [&out] {
    errno = out.error();
    return kKitWriteFailed;
  };
  if (!out.createResult(name)) return failed();
  out.write(head, sizeof head);
  if (!writeLzwData(out, image.ibuff, image.buffwidth, image.width, image.length, kImageBlockMost))
    return failed();
  if (choice.version == 89 && !choice.comment.empty()) {
    const uint8_t intro[2] = {0x21, 0xFE};
    out.write(intro, 2);
    const std::string& text = choice.comment;
    for (std::size_t at = 0; at < text.size(); at += kCommentBlockMost) {
      std::size_t n = text.size() - at < kCommentBlockMost ? text.size() - at : kCommentBlockMost;
      out.put(static_cast<uint8_t>(n));
      out.write(text.data() + at, n);
    }
    out.put(0);
  }
  out.put(0x3B);
  if (!out.commit()) return failed();
  return kKitOk;
}
