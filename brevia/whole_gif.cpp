/*
 * Turns a GIF into a whole-GIF payload and back, with the work done in memory between reading one
 * file and writing the other. Packing goes through the image records once, growing the skeleton
 * and the rows side by side, and writes the table only when their sizes are known. Restoring first
 * proves the table against the payload's size, then goes through skeleton and table in step. The
 * functions that take file names wrap the two in-memory ones.
 */
#include "whole_gif.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "kit/byte_order.h"
#include "kit/file_out.h"
#include "kit/gif_records.h"
#include "kit/kit.h"
#include "kit/lzw_replay.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kTableAt = plica::kWholeGifTableAt;
constexpr std::size_t kTableEntry = plica::kWholeGifEntry;
// Pixels past an image's end that a recipe may carry (codes a decoder reads
// after the image is whole); an image with more keeps its data as it stood.
constexpr std::size_t kMostExtraPixels = std::size_t{1} << 20;

// The whole of an open file in memory, from its start; false with errno.
bool ReadAll(std::FILE* in, std::vector<uint8_t>& bytes) {
  if (std::fseek(in, 0, SEEK_SET) != 0) return false;
  bytes.clear();
  uint8_t chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      // A short read means either end of file or an error, and only ferror tells them apart. A
      // file of exactly 65536 bytes takes a second read, which gets nothing.
      ok = !std::ferror(in);
      break;
    }
  }
  return ok;
}

// The whole file in memory, read through one descriptor; false with errno.
bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) {
  std::FILE* in = std::fopen(name, "rb");
  if (in == nullptr) return false;
  const bool ok = ReadAll(in, bytes);
  // fclose may change errno, so the read's own error is kept across it.
  const int saved = errno;
  std::fclose(in);
  errno = saved;
  return ok;
}

// Writes bytes to a working file, or to a result when result is set; false
// with errno, and nothing left under the name.
bool WriteWhole(const char* name, const std::vector<uint8_t>& bytes, bool result) {
  FileOut out;
  if ((result ? out.createResult(name) : out.create(name)) &&
      out.write(bytes.data(), bytes.size()) && out.commit())
    return true;
  // A failure with no error number recorded becomes EIO, so that Fail does not judge by a stale
  // errno.
  errno = out.error() ? out.error() : EIO;
  return false;
}

// Reads errno, so it must be called straight after WriteWhole has failed.
ConvertResult Fail() { return errno == ENOMEM ? kConvertNoRoom : kConvertWriteFailed; }

}  // namespace

ConvertResult WholeGifPayload(const std::vector<uint8_t>& file, uint64_t most,
                              std::vector<uint8_t>& payload, WholeGifTally* tally) try {
  std::vector<GifImageRecord> images;
  if (!gifrecords(file.data(), file.size(), images)) return kConvertFailed;

  // Each image's rows, or nothing for one kept as it stood.
  std::vector<std::vector<uint8_t>> rows(images.size());
  std::vector<uint8_t> skeleton;
  // One pixel budget serves the whole file; an image draws on it only when its split succeeds.
  uint64_t pixelsLeft = pixellimit();
  std::size_t at = 0;
  WholeGifTally counted;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const GifImageRecord& r = images[i];
    // Each piece starts where the previous image's data ended: with data at 100 to 500 and the
    // next at 520, the second piece is the 20 bytes from 500. The records must come in file order
    // without overlap, or this subtraction would wrap.
    append32(skeleton, r.dataAt - at);
    skeleton.insert(skeleton.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(r.dataAt));
    const uint64_t area = static_cast<uint64_t>(r.width) * r.height;
    std::vector<uint8_t> recipe;
    ++counted.images;
    // The area is tested first, so lzwsplit is not run on an image beyond the budget. An image of
    // no area takes the other branch, because a zero size in the table marks data kept as it
    // stood.
    if (area > 0 && area <= pixelsLeft &&
        lzwsplit(file.data() + r.dataAt, r.dataEnd - r.dataAt, {r.width, r.height, r.interlaced},
                 kMostExtraPixels, rows[i], recipe)) {
      pixelsLeft -= area;
      ++counted.reproduced;
    } else {
      // A failed split may leave rows behind. They must go, since empty rows are what the table
      // loop below takes as the mark of an unsplit image.
      rows[i].clear();
      recipe.assign(file.begin() + static_cast<std::ptrdiff_t>(r.dataAt),
                    file.begin() + static_cast<std::ptrdiff_t>(r.dataEnd));
    }
    append32(skeleton, recipe.size());
    skeleton.insert(skeleton.end(), recipe.begin(), recipe.end());
    at = r.dataEnd;
  }
  append32(skeleton, file.size() - at);
  skeleton.insert(skeleton.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  if (tally != nullptr) *tally = counted;

  // The table's offsets count from the payload's first byte.
  uint64_t offset = kTableAt + kTableEntry * images.size() + 4 + skeleton.size();
  // With two images and a skeleton of 100 bytes, the first rows start at 5 + 2 * 12 + 4 + 100 =
  // 133; adding every image's rows gives the payload's full size.
  uint64_t total = offset;
  for (const std::vector<uint8_t>& r : rows) total += r.size();
  // Offsets are stored in 32 bits, hence the second limit. Testing here comes before the payload's
  // memory is reserved.
  if (total > most || total > UINT32_MAX) return kConvertTooLarge;
  payload.clear();
  payload.reserve(static_cast<std::size_t>(total));
  payload.push_back(kWholeGifVersion);
  append32(payload, images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // True when rows are carried. An image without rows still gets an offset, the one where the
    // next rows start, because the restore checks it.
    const bool kept = !rows[i].empty();
    append32(payload, offset);
    append32(payload, kept ? images[i].width : 0);
    append32(payload, kept ? images[i].height : 0);
    offset += rows[i].size();
  }
  append32(payload, skeleton.size());
  payload.insert(payload.end(), skeleton.begin(), skeleton.end());
  for (const std::vector<uint8_t>& r : rows) payload.insert(payload.end(), r.begin(), r.end());
  return kConvertDone;
} catch (const std::bad_alloc&) {
  return kConvertNoRoom;
}

ConvertResult ConvertGifToWhole(const char* gifName, const char* payloadName, uint64_t most,
                                WholeGifTally* tally) {
  std::FILE* gif = std::fopen(gifName, "rb");
  if (gif == nullptr) return kConvertFailed;
  const ConvertResult result = ConvertGifToWhole(gif, payloadName, most, tally);
  std::fclose(gif);
  return result;
}

ConvertResult ConvertGifToWhole(std::FILE* gif, const char* payloadName, uint64_t most,
                                WholeGifTally* tally) {
  std::vector<uint8_t> file, payload;
  try {
    if (!ReadAll(gif, file)) return kConvertFailed;
  } catch (const std::bad_alloc&) {
    return kConvertNoRoom;
  }
  // The payload is finished in memory first, so a refused GIF creates no working file.
  if (const ConvertResult made = WholeGifPayload(file, most, payload, tally); made != kConvertDone)
    return made;
  return WriteWhole(payloadName, payload, false) ? kConvertDone : Fail();
}

bool IsWholeGifPayload(const char* payloadName) {
  std::FILE* in = std::fopen(payloadName, "rb");
  if (in == nullptr) return false;
  // An empty file gives EOF, which is negative and so matches no version byte.
  const int first = std::getc(in);
  std::fclose(in);
  return first == kWholeGifVersion;
}

ConvertResult GifOfWholeGifPayload(const uint8_t* p, std::size_t size,
                                   std::vector<uint8_t>& gif) try {
  // Nine bytes are the least: version, count and skeleton size. The size is tested before p[0] is
  // read.
  if (size < kTableAt + 4 || p[0] != kWholeGifVersion) return kConvertFailed;
  const uint64_t count = le32(&p[1]);
  // Dividing avoids a product that a huge count could overflow. For 33 bytes, (33 - 9) / 12 allows
  // 2 entries, so a count of 3 is refused.
  if (count > (size - kTableAt - 4) / kTableEntry) return kConvertFailed;
  const std::size_t skeletonAt = kTableAt + kTableEntry * count + 4;
  const uint64_t skeletonSize = le32(&p[skeletonAt - 4]);
  if (skeletonSize > size - skeletonAt) return kConvertFailed;

  // The rows lie back to back after the skeleton, to the payload's end.
  uint64_t expected = skeletonAt + skeletonSize;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = &p[kTableAt + kTableEntry * i];
    const uint64_t area = static_cast<uint64_t>(le32(e + 4)) * le32(e + 8);
    // Comparing the area with what remains keeps expected from passing size, and proves that the
    // rows handed to lzwjoin later lie inside the payload.
    if (le32(e) != expected || area > size - expected) return kConvertFailed;
    expected += area;
  }
  if (expected != size) return kConvertFailed;

  // The skeleton, read against its own end.
  const uint8_t* s = &p[skeletonAt];
  std::size_t left = static_cast<std::size_t>(skeletonSize);
  // Takes the next length-prefixed piece of the skeleton. part points into the payload itself, so
  // nothing is copied. After false, s and left may already have moved past the length, so callers
  // give up at once.
  auto take = [&](const uint8_t*& part, std::size_t& length) {
    if (left < 4) return false;
    length = le32(s);
    s += 4;
    left -= 4;
    if (length > left) return false;
    part = s;
    s += length;
    left -= length;
    return true;
  };
  gif.clear();
  std::vector<uint8_t> data;
  const uint8_t* part = nullptr;
  std::size_t length = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!take(part, length)) return kConvertFailed;
    gif.insert(gif.end(), part, part + length);
    if (!take(part, length)) return kConvertFailed;
    const uint8_t* e = &p[kTableAt + kTableEntry * i];
    const uint32_t width = le32(e + 4), height = le32(e + 8);
    if (width == 0 || height == 0) {
      // A size such as 5 by 0 has area 0 and passes the table check, but only 0 by 0 marks data
      // kept as it stood.
      if (width != height) return kConvertFailed;
      gif.insert(gif.end(), part, part + length);
      continue;
    }
    if (!lzwjoin(&p[le32(e)], width, height, part, length, data)) return kConvertFailed;
    gif.insert(gif.end(), data.begin(), data.end());
  }
  // The last piece is what follows the final image, or the whole file when there are no images;
  // bytes left over in the skeleton are refused.
  if (!take(part, length) || left != 0) return kConvertFailed;
  gif.insert(gif.end(), part, part + length);
  return kConvertDone;
} catch (const std::bad_alloc&) {
  return kConvertNoRoom;
}

namespace {

// The payload file payloadName read whole and its GIF put together in memory.
ConvertResult GifOfWholeGifFile(const char* payloadName, std::vector<uint8_t>& payload,
                                std::vector<uint8_t>& gif) {
  // Covers only the reading, as GifOfWholeGifPayload catches its own allocation failures.
  try {
    if (!ReadWhole(payloadName, payload)) return kConvertFailed;
  } catch (const std::bad_alloc&) {
    return kConvertNoRoom;
  }
  return GifOfWholeGifPayload(payload.data(), payload.size(), gif);
}

}  // namespace

ConvertResult ConvertWholeToGif(const char* payloadName, const char* gifName) {
  std::vector<uint8_t> payload, gif;
  const ConvertResult made = GifOfWholeGifFile(payloadName, payload, gif);
  if (made != kConvertDone) return made;
  // The GIF is complete in memory by now, so an unsound payload never gets as far as creating a
  // result.
  return WriteWhole(gifName, gif, true) ? kConvertDone : Fail();
}

ConvertResult CheckWholeGif(const char* payloadName, WholeGifFacts& facts) {
  std::vector<uint8_t> payload, gif;
  const ConvertResult made = GifOfWholeGifFile(payloadName, payload, gif);
  if (made != kConvertDone) return made;
  facts.bytes = gif.size();
  // Success means the payload has at least nine bytes, so the count at byte 1 can be read. On
  // failure facts keeps its old values.
  facts.images = le32(&payload[1]);
  return kConvertDone;
}
