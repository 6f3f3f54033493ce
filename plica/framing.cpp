#include "framing.h"

#include <sys/types.h>
#include <unistd.h>

#include "codec/cx.h"
#include "codec/format.h"
#include "pixel_packing.h"

namespace plica {

namespace {

bool write_bytes(std::FILE* output, const void* data, size_t size) {
  return std::fwrite(data, 1, size, output) == size;
}

bool write_length(std::FILE* output, uint16_t length) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
  return write_bytes(output, bytes, 2);
}

// Reads exactly size bytes; a short read is a cut stream unless the file failed.
Outcome read_exactly(std::FILE* input, void* data, size_t size) {
  if (std::fread(data, 1, size, input) == size) return Outcome::done;
  return std::ferror(input) ? Outcome::read_failed : Outcome::damaged;
}

}  // namespace

PackedBlock pack_block(const BlockPacker& packer, const Buffers& buffers, uint16_t n) {
  const uint16_t L =
      cx_encode(packer, buffers.out, kBlockSize, buffers.in, n, buffers.temp, packer.work_size);
  // Anything but a shorter block of a supported method is stored, so that every
  // frame restores whatever the codec answered.
  const bool compressed =
      !cx_is_error(L) && L > 0 && L < n && cx_is_compressed_frame(buffers.out[0]);
  if (compressed) return {L, false};
  return {static_cast<uint16_t>(n + 1), true};
}

Outcome write_frame(std::FILE* output, const uint8_t* in, const uint8_t* out,
                    const PackedBlock& block) {
  if (!write_length(output, block.length)) return Outcome::write_failed;
  const bool written = block.stored ? write_bytes(output, &kStoredMarker, 1) &&
                                          write_bytes(output, in, block.length - 1u)
                                    : write_bytes(output, out, block.length);
  return written ? Outcome::done : Outcome::write_failed;
}

Outcome pack_stream(std::FILE* input, std::FILE* output, const Buffers& buffers, uint64_t total,
                    ProgressSink* progress, const BlockPacker& packer, PixelPacking* pixels) {
  uint64_t consumed = 0;
  for (;;) {
    const uint16_t n = static_cast<uint16_t>(std::fread(buffers.in, 1, kBlockSize, input));
    if (std::ferror(input)) return Outcome::read_failed;
    if (n == 0) return Outcome::done;
    if (pixels != nullptr && consumed == 0) pixels->plan(buffers.in, n, total);
    consumed += n;
    if (progress != nullptr) progress->show(consumed, total);
    const PackedBlock block = pixels != nullptr ? pixels->pack(packer, buffers, n, consumed - n)
                                                : pack_block(packer, buffers, n);
    const Outcome written = write_frame(output, buffers.in, buffers.out, block);
    if (written != Outcome::done) return written;
  }
}

Outcome count_frames(std::FILE* input, StreamCount& count) {
  count = {};
  if (fseeko(input, 0, SEEK_END) != 0) return Outcome::read_failed;
  const off_t size = ftello(input);
  if (size < 0) return Outcome::read_failed;
  // Read at each frame's offset, past the stream's buffer: a seek would drop
  // it and read a buffer's worth again for every frame.
  const int fd = fileno(input);
  for (off_t position = 0; position < size;) {
    if (size - position < 2) return Outcome::damaged;
    // The length and, when it is there, the block's first byte.
    uint8_t bytes[3];
    const size_t wanted = size - position < 3 ? 2 : 3;
    const ssize_t got = pread(fd, bytes, wanted, position);
    if (got < 0) return Outcome::read_failed;
    if (static_cast<size_t>(got) < wanted) return Outcome::damaged;
    const uint16_t L = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    if (L == 0 || L > kMaxStoredFrame) return Outcome::damaged;
    position += 2;
    if (size - position < L) return Outcome::damaged;
    if (cx_is_pixel_frame(bytes[2])) count.pixels = true;
    position += L;
    ++count.frames;
  }
  count.total = static_cast<uint64_t>(size);
  return fseeko(input, 0, SEEK_SET) == 0 ? Outcome::done : Outcome::read_failed;
}

Outcome read_frame(std::FILE* input, uint8_t* in, uint16_t& L) {
  uint8_t bytes[2];
  if (Outcome read = read_exactly(input, bytes, 2); read != Outcome::done) return read;
  L = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  // Checked again: the file may have changed since the counting pass.
  if (L == 0 || L > kMaxStoredFrame) return Outcome::damaged;
  return read_exactly(input, in, L);
}

RestoredBlock restore_block(const Buffers& buffers, uint16_t L) {
  const uint8_t first = buffers.in[0];
  if (cx_is_stored_frame(first)) {
    if (L < 2) return {Outcome::damaged, nullptr, 0};  // packing stores no empty block
    return {Outcome::done, buffers.in + 1, static_cast<uint16_t>(L - 1u)};
  }
  // A method-3 block is never longer than its block's stored frame; the
  // others are shorter than their block.
  const bool pixels = cx_is_pixel_frame(first);
  if (!(pixels || cx_is_compressed_frame(first)) ||
      L > (pixels ? kMaxStoredFrame : kMaxCompressedFrame))
    return {Outcome::damaged, nullptr, 0};
  const uint16_t restored = CX_DECOMPRESS_ANY(buffers.out, kBlockSize, buffers.in, L, buffers.temp,
                                              static_cast<uint32_t>(buffers.temp_size));
  // An error code is no byte count, and packing compresses no empty block.
  if (cx_is_error(restored) || restored == 0 || restored > kBlockSize)
    return {Outcome::damaged, nullptr, 0};
  return {Outcome::done, buffers.out, restored};
}

Outcome restore_frames(std::FILE* input, std::FILE* output, const Buffers& buffers,
                       const StreamCount& count, ProgressSink* progress) {
  uint64_t consumed = 0;
  for (uint64_t frame = 1; frame <= count.frames; ++frame) {
    uint16_t L = 0;
    if (Outcome read = read_frame(input, buffers.in, L); read != Outcome::done) return read;
    consumed += L + 2u;
    if (progress != nullptr && frame < count.frames) progress->show(consumed, count.total);
    const RestoredBlock block = restore_block(buffers, L);
    if (block.outcome != Outcome::done) return block.outcome;
    if (!write_bytes(output, block.bytes, block.count)) return Outcome::write_failed;
  }
  return Outcome::done;
}

Outcome restore_stream(std::FILE* input, std::FILE* output, const Buffers& buffers,
                       ProgressSink* progress) {
  StreamCount count;
  Outcome counted = count_frames(input, count);
  if (counted != Outcome::done) return counted;
  return restore_frames(input, output, buffers, count, progress);
}

}  // namespace plica
