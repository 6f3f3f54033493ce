/*
 * Reads back a GIF from the project's writer without using giflib, so that an error shared with a
 * library cannot hide. readWrittenGif walks the file from front to back, gathers the image
 * sub-blocks into one buffer and hands it to strictLzw, which rebuilds the pixels and counts the
 * codes between clears. The first deviation ends the reading and is named in fault, with the
 * fields filled so far still returned. The fixture methods move each test into its own directory
 * and back.
 */
#include "kit_helpers.h"

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// A strict GIF LZW decoder, independent of giflib and of our encoder.
std::string strictLzw(const std::vector<uint8_t>& data, int minCodeSize, std::size_t expected,
                      std::vector<uint8_t>& out, std::vector<int>& codesPerTable) {
  // For code size 8, clear is 256, end is 257 and the first code free for a string is 258.
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  std::vector<uint8_t> stack;
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
  int width = minCodeSize + 1, avail = clear + 2, previous = -1;
  std::size_t bitPos = 0;
  const std::size_t totalBits = data.size() * 8;
  for (;;) {
    if (bitPos + width > totalBits) return "data ends without an end code";
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards and may span several bytes.
    for (int b = 0; b < width; ++b, ++bitPos) code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    if (code == clear) {
      codesPerTable.push_back(0);
      width = minCodeSize + 1;
      avail = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) {
      if (out.size() != expected) return "end code after " + std::to_string(out.size()) + " pixels";
      // Only the unused bits of the last byte may follow: ending at bit 25 requires exactly 4
      // bytes.
      if ((bitPos + 7) / 8 != data.size()) return "bytes after the end code";
      return "";
    }
    // A code equal to avail is the string about to be added, which is valid only when a previous
    // code exists to build it from.
    if (code > avail || (code == avail && previous < 0)) return "code beyond the table";
    if (codesPerTable.empty()) return "no clear code first";
    ++codesPerTable.back();
    if (previous >= 0 && avail < 4096) {
      // For the code not yet in the table, the new string is the previous one followed by its own
      // first byte, so both choices of base yield the right suffix.
      int base = code == avail ? previous : code;
      prefix[avail] = previous;
      suffix[avail] = first[base];
      first[avail] = first[previous];
      ++avail;
      // Once avail reaches 512 the next code is read with 10 bits; the width stops growing at 12.
      if (avail == (1 << width) && width < 12) ++width;
    }
    stack.clear();
    // The prefix chain runs from the last byte to the first, so the stack is inserted in reverse.
    for (int c = code; c >= 0; c = c >= clear ? prefix[c] : -1) stack.push_back(suffix[c]);
    out.insert(out.end(), stack.rbegin(), stack.rend());
    if (out.size() > expected) return "more pixels than the image holds";
    previous = code;
  }
}

}  // namespace

WrittenGif readWrittenGif(const std::string& path) {
  WrittenGif w;
  std::vector<uint8_t> f = ReadBytes(path);
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return at + n <= f.size(); };
  // These 792 bytes cover the header, colour table, image descriptor and code size, so the reads
  // up to the first sub-block need no check.
  if (!need(13 + 768 + 10 + 1)) return w.fault = "file too short", w;
  w.signature.assign(f.begin(), f.begin() + 6);
  if (w.signature != "GIF87a" && w.signature != "GIF89a") return w.fault = "signature", w;
  w.width = f[6] | f[7] << 8;
  w.height = f[8] | f[9] << 8;
  if (f[10] != 0xF7 || f[11] != 0 || f[12] != 0) return w.fault = "screen descriptor flags", w;
  for (int i = 0; i < 256; ++i) w.table.push_back({f[13 + 3 * i], f[14 + 3 * i], f[15 + 3 * i]});
  at = 781;
  // The size bytes are copied from the screen descriptor, so the image must fill the screen
  // exactly.
  const uint8_t desc[10] = {0x2C, 0, 0, 0, 0, f[6], f[7], f[8], f[9], 0};
  if (std::memcmp(&f[at], desc, 10) != 0) return w.fault = "image descriptor", w;
  at += 10;
  if (f[at++] != 8) return w.fault = "LZW code size", w;
  std::vector<uint8_t> data;
  for (;;) {
    if (!need(1)) return w.fault = "image data unterminated", w;
    int n = f[at++];
    if (n == 0) break;
    if (n > 254) return w.fault = "data sub-block over 254 bytes", w;
    if (!need(n)) return w.fault = "data sub-block cut", w;
    w.dataBlockSizes.push_back(n);
    data.insert(data.end(), f.begin() + at, f.begin() + at + n);
    at += n;
  }
  std::string lzw =
      strictLzw(data, 8, static_cast<std::size_t>(w.width) * w.height, w.pixels, w.codesPerTable);
  if (!lzw.empty()) return w.fault = "LZW: " + lzw, w;
  // A missing extension leaves comment unset, while one without text sets it to an empty string.
  if (need(2) && f[at] == 0x21 && f[at + 1] == 0xFE) {
    at += 2;
    std::string text;
    for (;;) {
      if (!need(1)) return w.fault = "comment unterminated", w;
      int n = f[at++];
      if (n == 0) break;
      if (!need(n)) return w.fault = "comment sub-block cut", w;
      text.append(f.begin() + at, f.begin() + at + n);
      at += n;
    }
    w.comment = text;
  }
  if (!need(1) || f[at] != 0x3B) return w.fault = "trailer", w;
  if (at + 1 != f.size()) return w.fault = "bytes after the trailer", w;
  return w;
}

void InScratchDir::SetUp() {
  home_ = fs::current_path();
  dir_ = std::make_unique<TempDir>();
  fs::current_path(dir_->path());
}

void InScratchDir::TearDown() {
  // Leaves the scratch directory before its TempDir object is destroyed.
  fs::current_path(home_);
  dir_.reset();
}

fs::path corpusDir() {
  fs::path p = BREVIA_CORPUS_DIR;
  return fs::is_directory(p) ? fs::absolute(p) : fs::path();
}
