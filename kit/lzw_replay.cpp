// The LZW data of an image taken apart and put together again.
//
// Both directions follow the decoder's own bookkeeping, which is what fixes
// the bytes: after a clear code the codes are minimum code size + 1 bits
// wide; each code after the first makes the table entry `next` (the previous
// code's string and the first pixel of this one's), as long as next is below
// 4096; the codes widen by one bit once next reaches 2^width, up to 12 bits.
// A table that has reached 4096 entries is used as it stands until a clear
// code comes ("deferred clear").
//
// The encoder is greedy: each code stands for the longest string in the
// table from the current pixel on. It sends a clear code where the recipe
// says, counting codes (clear codes among them) from the start of the data,
// and, when the original sent nothing but single pixels, or nothing but
// strings of one pixel repeated, it takes only those.
// An encoder that chose otherwise is found when the bytes do not come back,
// and its data is kept as it stands.
#include "lzw_replay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "byte_order.h"
#include "interlace.h"

namespace {

constexpr int kMaxWidth = 12;
constexpr uint32_t kTableSize = 1u << kMaxWidth;
constexpr int kMinCodeSizeLeast = 1;
constexpr int kMinCodeSizeMost = 11;
constexpr uint8_t kFlagEndCode = 1;
constexpr uint8_t kFlagLiterals = 2;
constexpr uint8_t kFlagLastByte = 4;
constexpr uint8_t kFlagInterlaced = 8;
constexpr uint8_t kFlagRuns = 16;
constexpr uint8_t kKnownFlags =
    kFlagEndCode | kFlagLiterals | kFlagLastByte | kFlagInterlaced | kFlagRuns;

// Reads a recipe front to back; every read past its end fails it.
class RecipeReader {
 public:
  RecipeReader(const uint8_t* p, std::size_t size) : p_(p), left_(size) {}
  bool u8(uint32_t& v) {
    if (left_ < 1) return false;
    v = *p_++;
    --left_;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left_ < 4) return false;
    v = le32(p_);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  const uint8_t* bytes(std::size_t n) {
    if (left_ < n) return nullptr;
    const uint8_t* at = p_;
    p_ += n;
    left_ -= n;
    return at;
  }
  std::size_t left() const { return left_; }

 private:
  const uint8_t* p_;
  std::size_t left_;
};

// The row of the image that the data's r-th row is: the four passes of an
// interlaced image (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1), else r itself.
std::vector<uint32_t> rowOrder(const LzwShape& shape) {
  std::vector<uint32_t> order;
  order.reserve(shape.height);
  if (!shape.interlaced) {
    for (uint32_t y = 0; y < shape.height; ++y) order.push_back(y);
    return order;
  }
  for (int pass = 0; pass < kInterlacePasses; ++pass)
    for (uint32_t y = kInterlaceStart[pass]; y < shape.height; y += kInterlaceStep[pass])
      order.push_back(y);
  return order;
}

// The codes as the decoder reads them.
struct Trace {
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> clears;  // code indices
  bool endCode = false;
  bool literalsOnly = true;
  bool runsOnly = true;  // every code's string one pixel repeated
  uint64_t bits = 0;     // the bits of the codes up to and with the last one read
};

bool trace(const uint8_t* d, std::size_t size, int minCodeSize, uint64_t area, uint64_t mostPixels,
           Trace& t) {
  const uint32_t clear = 1u << minCodeSize;
  const uint32_t end = clear + 1;
  std::unique_ptr<uint16_t[]> prefix(new (std::nothrow) uint16_t[kTableSize]);
  std::unique_ptr<uint16_t[]> length(new (std::nothrow) uint16_t[kTableSize]);
  std::unique_ptr<uint8_t[]> last(new (std::nothrow) uint8_t[kTableSize]);
  std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[kTableSize]);
  if (!prefix || !length || !last || !first) return false;
  for (uint32_t c = 0; c < clear && c < 256; ++c) {
    length[c] = 1;
    last[c] = first[c] = static_cast<uint8_t>(c);
  }
  int width = minCodeSize + 1;
  uint32_t next = clear + 2;
  bool hasPrev = false;
  uint32_t prev = 0;
  uint32_t codeIndex = 0;
  const uint64_t totalBits = static_cast<uint64_t>(size) * 8;
  while (t.bits + static_cast<uint64_t>(width) <= totalBits) {
    uint32_t code = 0;
    for (int i = 0; i < width; ++i) {
      const uint64_t bit = t.bits + static_cast<uint64_t>(i);
      code |= static_cast<uint32_t>((d[bit >> 3] >> (bit & 7)) & 1) << i;
    }
    if (code == clear) {
      t.clears.push_back(codeIndex++);
      t.bits += static_cast<uint64_t>(width);
      width = minCodeSize + 1;
      next = clear + 2;
      hasPrev = false;
      continue;
    }
    if (code == end) {
      t.endCode = true;
      t.bits += static_cast<uint64_t>(width);
      return true;
    }
    const bool literal = code < clear;
    const bool known = literal || (hasPrev && code > end && code < next);
    const bool repeat = hasPrev && code == next && next < kTableSize;
    // What no decoder can read ends the codes, and its bits are bytes after
    // them; but within the image decoders make different pixels of it, and
    // rows of ours would not be what a viewer shows.
    if (!known && !repeat) return t.pixels.size() >= area;
    if (literal && code > 255) return false;
    const uint32_t stringOf = repeat ? prev : code;
    const std::size_t n = length[stringOf] + (repeat ? 1u : 0u);
    if (t.pixels.size() + n > mostPixels) return false;
    t.pixels.resize(t.pixels.size() + n);
    uint8_t* out = t.pixels.data() + t.pixels.size() - n;
    std::size_t at = n;
    if (repeat) out[--at] = first[prev];
    for (uint32_t c = stringOf;; c = prefix[c]) {
      out[--at] = last[c];
      if (length[c] == 1) break;
    }
    if (n > 1) t.literalsOnly = false;
    if (t.runsOnly && std::any_of(out + 1, out + n, [&](uint8_t p) { return p != out[0]; }))
      t.runsOnly = false;
    if (hasPrev && next < kTableSize) {
      prefix[next] = static_cast<uint16_t>(prev);
      last[next] = out[0];
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(length[prev] + 1);
      ++next;
    }
    t.bits += static_cast<uint64_t>(width);
    ++codeIndex;
    hasPrev = true;
    prev = code;
    if (next == (1u << width) && width < kMaxWidth) ++width;
  }
  return true;
}

// Packs codes least significant bit first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t code, int width) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    total_ += static_cast<uint64_t>(width);
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void finish() {
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }
  uint64_t total() const { return total_; }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  uint64_t total_ = 0;
};

// The encoder's strings: (code, pixel) to the code of that string, in an
// open-addressed table that a generation count empties at each clear.
class StringTable {
 public:
  bool ready() const { return key_ && code_ && generation_; }
  void clear() { ++current_; }
  void insert(uint32_t code, uint32_t pixel, uint32_t entry) {
    const uint32_t key = code << 11 | pixel;
    for (uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
      if (generation_[slot] != current_) {
        generation_[slot] = current_;
        key_[slot] = key;
        code_[slot] = static_cast<uint16_t>(entry);
        return;
      }
      if (key_[slot] == key) return;  // the first string of that spelling stays
    }
  }
  // The entry for (code, pixel), or kTableSize for none.
  uint32_t find(uint32_t code, uint32_t pixel) const {
    const uint32_t key = code << 11 | pixel;
    for (uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
      if (generation_[slot] != current_) return kTableSize;
      if (key_[slot] == key) return code_[slot];
    }
  }

 private:
  static constexpr int kBits = 13;  // twice the entries a table can hold
  static constexpr uint32_t kMask = (1u << kBits) - 1;
  static uint32_t hash(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBits); }
  std::unique_ptr<uint32_t[]> key_{new (std::nothrow) uint32_t[kMask + 1]};
  std::unique_ptr<uint16_t[]> code_{new (std::nothrow) uint16_t[kMask + 1]};
  std::unique_ptr<uint32_t[]> generation_{new (std::nothrow) uint32_t[kMask + 1]()};
  uint32_t current_ = 1;
};

// How the encoder picks its codes: the longest string in the table, single
// pixels only, or runs. A run of one pixel is coded as that pixel, then as
// the very entry each code makes (the previous string and its first pixel
// again: a run one longer each time) while the run has room for it, then
// the entry of this run as long as what is left of it. A clear code within
// a run starts the rest of it as a run of its own.
enum class Strings { kAny, kSingle, kRuns };

// The codes a greedy encoder sends for pixels, as the recipe's facts direct.
bool encode(const std::vector<uint8_t>& pixels, int minCodeSize, const uint32_t* clears,
            std::size_t clearCount, Strings strings, bool endCode, std::vector<uint8_t>& out,
            uint64_t& bits) {
  const bool literalsOnly = strings == Strings::kSingle;
  const uint32_t clear = 1u << minCodeSize;
  StringTable table;
  if (!table.ready()) return false;
  BitWriter writer(out);
  int width = minCodeSize + 1;
  uint32_t next = clear + 2;
  bool hasPrev = false;
  uint32_t prev = 0;
  uint32_t codeIndex = 0;
  std::size_t pending = 0;
  // The run being coded: the code of each length so far, the pixels left.
  std::vector<uint32_t> runCodes;
  std::size_t runLeft = 0;
  auto sendClears = [&] {
    while (pending < clearCount && clears[pending] == codeIndex) {
      writer.put(clear, width);
      ++codeIndex;
      ++pending;
      width = minCodeSize + 1;
      next = clear + 2;
      hasPrev = false;
      table.clear();
      runCodes.clear();
    }
  };
  const std::size_t n = pixels.size();
  for (std::size_t pos = 0; pos < n;) {
    sendClears();
    uint32_t code = pixels[pos];
    if (code >= clear) return false;
    std::size_t run = 1;
    if (strings == Strings::kRuns) {
      if (runCodes.empty()) {
        std::size_t length = 1;
        while (pos + length < n && pixels[pos + length] == code) ++length;
        runCodes.push_back(code);
        runLeft = length - 1;
      } else if (runLeft > runCodes.size() && next < kTableSize) {
        code = next;
        runCodes.push_back(code);
        run = runCodes.size();
        runLeft -= run;
      } else {
        // With the table full, the longest of the run's entries as often
        // as it fits.
        run = std::min(runLeft, runCodes.size());
        code = runCodes[run - 1];
        runLeft -= run;
      }
      if (runLeft == 0) runCodes.clear();
    } else if (!literalsOnly) {
      // The entry the decoder makes on reading this code, which the longest
      // match may already use.
      if (hasPrev && next < kTableSize) table.insert(prev, code, next);
      for (; pos + run < n; ++run) {
        const uint32_t longer = table.find(code, pixels[pos + run]);
        if (longer == kTableSize) break;
        code = longer;
      }
    }
    writer.put(code, width);
    ++codeIndex;
    if (hasPrev && next < kTableSize) ++next;
    hasPrev = true;
    prev = code;
    if (next == (1u << width) && width < kMaxWidth) ++width;
    pos += run;
  }
  sendClears();
  if (pending != clearCount) return false;
  if (endCode) writer.put(clear + 1, width);
  bits = writer.total();
  writer.finish();
  return true;
}

}  // namespace

bool lzwsplit(const uint8_t* data, std::size_t size, const LzwShape& shape, std::size_t mostExtra,
              std::vector<uint8_t>& rows, std::vector<uint8_t>& recipe) {
  if (size < 2 || data[size - 1] != 0) return false;
  const int minCodeSize = data[0];
  if (minCodeSize < kMinCodeSizeLeast || minCodeSize > kMinCodeSizeMost) return false;
  // The sub-blocks' lengths and their bytes joined.
  std::vector<uint8_t> lengths;
  std::vector<uint8_t> joined;
  std::size_t at = 1;
  while (at < size && data[at] != 0) {
    const std::size_t n = data[at];
    if (n >= size - at) return false;
    lengths.push_back(static_cast<uint8_t>(n));
    joined.insert(joined.end(), data + at + 1, data + at + 1 + n);
    at += 1 + n;
  }
  if (at != size - 1) return false;

  const uint64_t area = static_cast<uint64_t>(shape.width) * shape.height;
  Trace t;
  if (!trace(joined.data(), joined.size(), minCodeSize, area, area + mostExtra, t)) return false;

  // Rows are room taken for the whole image: an image whose codes stop far
  // short of it (a few bytes can declare a huge one) keeps its data.
  if (t.pixels.size() + mostExtra < area) return false;
  rows.assign(area, 0);
  const std::vector<uint32_t> order = rowOrder(shape);
  const std::size_t inRows = std::min<uint64_t>(t.pixels.size(), area);
  for (std::size_t j = 0; j < inRows; j += shape.width) {
    const std::size_t n = std::min<std::size_t>(shape.width, inRows - j);
    std::memcpy(rows.data() + static_cast<std::size_t>(order[j / shape.width]) * shape.width,
                t.pixels.data() + j, n);
  }

  recipe.clear();
  const std::size_t codeBytes = static_cast<std::size_t>((t.bits + 7) / 8);
  const bool lastByte = t.bits % 8 != 0;
  recipe.push_back(static_cast<uint8_t>(minCodeSize));
  recipe.push_back(static_cast<uint8_t>(
      (t.endCode ? kFlagEndCode : 0) | (t.literalsOnly ? kFlagLiterals : 0) |
      (lastByte ? kFlagLastByte : 0) | (shape.interlaced ? kFlagInterlaced : 0)));
  append32(recipe, static_cast<uint32_t>(t.pixels.size()));
  append32(recipe, static_cast<uint32_t>(t.clears.size()));
  for (uint32_t c : t.clears) append32(recipe, c);
  // Every sub-block of one length but the last, which holds the rest, is
  // that length alone; anything else is listed.
  const uint8_t block = lengths.empty() ? 0 : lengths[0];
  bool regular = block != 0;
  for (std::size_t i = 0; regular && i < lengths.size(); ++i)
    regular = i + 1 < lengths.size() ? lengths[i] == block : lengths[i] <= block;
  recipe.push_back(regular ? block : 0);
  if (!regular) {
    append32(recipe, static_cast<uint32_t>(lengths.size()));
    recipe.insert(recipe.end(), lengths.begin(), lengths.end());
  }
  if (lastByte) recipe.push_back(joined[codeBytes - 1]);
  append32(recipe, static_cast<uint32_t>(joined.size() - codeBytes));
  recipe.insert(recipe.end(), joined.begin() + static_cast<std::ptrdiff_t>(codeBytes),
                joined.end());
  if (t.pixels.size() > area)
    recipe.insert(recipe.end(), t.pixels.begin() + static_cast<std::ptrdiff_t>(area),
                  t.pixels.end());

  auto givesBack = [&] {
    std::vector<uint8_t> again;
    return lzwjoin(rows.data(), shape.width, shape.height, recipe.data(), recipe.size(), again) &&
           again.size() == size && std::equal(again.begin(), again.end(), data);
  };
  if (givesBack()) return true;
  // An encoder that codes runs sends other codes than the longest match.
  if (t.literalsOnly || !t.runsOnly) return false;
  recipe[1] |= kFlagRuns;
  return givesBack();
}

bool lzwjoin(const uint8_t* rows, uint32_t width, uint32_t height, const uint8_t* recipe,
             std::size_t recipeSize, std::vector<uint8_t>& data) {
  RecipeReader in(recipe, recipeSize);
  uint32_t minCodeSize = 0, flags = 0, pixelCount = 0, clearCount = 0;
  if (!in.u8(minCodeSize) || !in.u8(flags) || !in.u32(pixelCount) || !in.u32(clearCount))
    return false;
  if (minCodeSize < kMinCodeSizeLeast || minCodeSize > kMinCodeSizeMost) return false;
  if ((flags & ~uint32_t{kKnownFlags}) != 0 || clearCount > in.left() / 4) return false;
  if ((flags & kFlagLiterals) && (flags & kFlagRuns)) return false;
  std::vector<uint32_t> clears(clearCount);
  for (uint32_t& c : clears)
    if (!in.u32(c)) return false;
  for (std::size_t i = 1; i < clears.size(); ++i)
    if (clears[i] <= clears[i - 1]) return false;
  uint32_t block = 0;
  if (!in.u8(block)) return false;
  std::vector<uint8_t> lengths;
  if (block == 0) {
    uint32_t count = 0;
    if (!in.u32(count)) return false;
    const uint8_t* listed = in.bytes(count);
    if (listed == nullptr) return false;
    lengths.assign(listed, listed + count);
    if (std::find(lengths.begin(), lengths.end(), 0) != lengths.end()) return false;
  }
  uint32_t lastByte = 0;
  if ((flags & kFlagLastByte) && !in.u8(lastByte)) return false;
  uint32_t trailing = 0;
  if (!in.u32(trailing)) return false;
  const uint8_t* after = in.bytes(trailing);
  if (after == nullptr) return false;

  const LzwShape shape{width, height, (flags & kFlagInterlaced) != 0};
  const uint64_t area = static_cast<uint64_t>(width) * height;
  const uint64_t extra = pixelCount > area ? pixelCount - area : 0;
  if (in.left() != extra) return false;
  std::vector<uint8_t> pixels(pixelCount);
  const std::vector<uint32_t> order = rowOrder(shape);
  const std::size_t inRows = std::min<uint64_t>(pixelCount, area);
  for (std::size_t j = 0; j < inRows; j += shape.width) {
    const std::size_t n = std::min<std::size_t>(shape.width, inRows - j);
    std::memcpy(pixels.data() + j,
                rows + static_cast<std::size_t>(order[j / shape.width]) * shape.width, n);
  }
  if (extra > 0) std::memcpy(pixels.data() + inRows, in.bytes(extra), extra);

  std::vector<uint8_t> joined;
  uint64_t bits = 0;
  if (!encode(pixels, static_cast<int>(minCodeSize), clears.data(), clears.size(),
              (flags & kFlagLiterals) ? Strings::kSingle
              : (flags & kFlagRuns)   ? Strings::kRuns
                                      : Strings::kAny,
              (flags & kFlagEndCode) != 0, joined, bits))
    return false;
  if ((bits % 8 != 0) != ((flags & kFlagLastByte) != 0)) return false;
  if (flags & kFlagLastByte) joined.back() = static_cast<uint8_t>(lastByte);
  joined.insert(joined.end(), after, after + trailing);

  data.clear();
  data.push_back(static_cast<uint8_t>(minCodeSize));
  std::size_t at = 0;
  if (block != 0) {
    while (at < joined.size()) {
      const std::size_t n = std::min<std::size_t>(block, joined.size() - at);
      data.push_back(static_cast<uint8_t>(n));
      data.insert(data.end(), joined.begin() + static_cast<std::ptrdiff_t>(at),
                  joined.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
  } else {
    for (uint8_t n : lengths) {
      if (n > joined.size() - at) return false;
      data.push_back(n);
      data.insert(data.end(), joined.begin() + static_cast<std::ptrdiff_t>(at),
                  joined.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    if (at != joined.size()) return false;
  }
  data.push_back(0);
  return true;
}
