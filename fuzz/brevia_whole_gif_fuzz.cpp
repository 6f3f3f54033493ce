// Fuzz target for the whole-GIF payload, both ways. Bytes that begin with the
// payload's version byte are read as a payload: a GIF it restores to must
// pack into a payload that restores to that very GIF. Any other bytes are
// taken as a GIF file: its payload must restore to the very same bytes. The
// rows of every image a packed payload carries as rows must be what giflib
// decodes of the GIF, when giflib reads the whole GIF.
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brevia/whole_gif.h"

namespace {

constexpr uint64_t kMost = uint64_t{1} << 26;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Memory {
  const uint8_t* at;
  std::size_t left;
};

int ReadMemory(GifFileType* gif, GifByteType* into, int count) {
  auto* m = static_cast<Memory*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m->left);
  std::memcpy(into, m->at, n);
  m->at += n;
  m->left -= n;
  return static_cast<int>(n);
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// giflib reads the GIF record by record, so that an image it would take too
// much room for ends the comparison before any is taken; each image it
// decodes whole must be the rows the payload carries for it.
void CheckRowsAgainstGiflib(const std::vector<uint8_t>& gif, const std::vector<uint8_t>& payload) {
  Memory memory{gif.data(), gif.size()};
  int error = 0;
  GifFileType* file = DGifOpen(&memory, ReadMemory, &error);
  if (file == nullptr) return;
  const uint32_t count = Get32(&payload[1]);
  std::vector<uint8_t> rows;
  for (uint32_t image = 0; image < count;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int label = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(file, &label, &block) == GIF_ERROR) break;
      while (block != nullptr)
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR) break;
      if (block != nullptr) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(file) == GIF_ERROR) break;
    const GifImageDesc& desc = file->Image;
    const std::size_t width = static_cast<std::size_t>(desc.Width);
    const std::size_t height = static_cast<std::size_t>(desc.Height);
    if (width * height > (std::size_t{1} << 22)) break;
    rows.assign(width * height, 0);
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    bool whole = true;
    for (int pass = 0; pass < (desc.Interlace ? 4 : 1) && whole && !rows.empty(); ++pass)
      for (std::size_t y = desc.Interlace ? kStart[pass] : 0; y < height && whole;
           y += desc.Interlace ? kStep[pass] : 1)
        whole = DGifGetLine(file, rows.data() + y * width, desc.Width) != GIF_ERROR;
    if (!whole) break;
    // giflib steps over the rest of the data when a line leaves no pixel to
    // read; an image without pixels has its data stepped over here instead,
    // and no line is read of it: each line of an image of no width would
    // step over more, the next record.
    if (rows.empty()) {
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(file, &codeSize, &block) == GIF_ERROR) break;
      while (block != nullptr && DGifGetCodeNext(file, &block) != GIF_ERROR) {
      }
      if (block != nullptr) break;
    }
    const uint8_t* entry = &payload[5 + 12 * image];
    if (Get32(entry + 4) != 0) {
      Check(Get32(entry + 4) == width && Get32(entry + 8) == height);
      Check(std::memcmp(rows.data(), &payload[Get32(entry)], rows.size()) == 0);
    }
    ++image;
  }
  DGifCloseFile(file, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> gif, payload, again;
  if (size > 0 && data[0] == kWholeGifVersion) {
    // A payload is hostile: what it restores to need not be what its rows
    // show, but it must be a file that packs and comes back whole.
    if (GifOfWholeGifPayload(data, size, gif) != kConvertDone) return 0;
  } else {
    gif.assign(data, data + size);
  }
  if (WholeGifPayload(gif, kMost, payload) != kConvertDone) return 0;
  Check(GifOfWholeGifPayload(payload.data(), payload.size(), again) == kConvertDone);
  Check(again == gif);
  CheckRowsAgainstGiflib(gif, payload);
  return 0;
}
