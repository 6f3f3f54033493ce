// Mode "m" on any payload. The layout read from its first bytes must cover
// the payload without gap or overlap, and so must it for a longer payload of
// which the input is only the first block (the length taken from the input's
// last byte); each block's segments must then describe that block as the
// pixel coder accepts it. The stream mode "m" packs of the input must begin
// with a method-3 frame and restore to the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/format.h"
#include "plica/framing.h"
#include "plica/geometry.h"
#include "plica/pixel_packing.h"
#include "tests/support/files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using Area = std::unique_ptr<uint8_t, decltype(&std::free)>;
Area area(size_t size) { return Area(static_cast<uint8_t*>(std::malloc(size)), &std::free); }

void check_layout(const uint8_t* head, size_t head_length, uint64_t total) {
  plica::PixelRegion regions[plica::kMaxSegments];
  const size_t count =
      plica::payload_regions(head, head_length, total, regions, plica::kMaxSegments);
  check(count <= plica::kMaxSegments);
  if (count == 0) return;
  uint64_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const plica::PixelRegion& r = regions[i];
    check(r.offset == at && r.length <= total - at);
    check(r.stride == 0 ? r.width == 0 : r.width >= 1 && r.width <= r.stride);
    at += r.length;
  }
  check(at == total);
  for (uint64_t start = 0; start < total; start += plica::kBlockSize) {
    const uint16_t n = static_cast<uint16_t>(
        total - start < plica::kBlockSize ? total - start : uint64_t{plica::kBlockSize});
    cx_segment segments[plica::kMaxSegments];
    const size_t made =
        plica::block_segments(regions, count, start, n, segments, plica::kMaxSegments);
    check(made > 0 && made <= plica::kMaxSegments);
    unsigned sum = 0;
    for (size_t i = 0; i < made; ++i) {
      const cx_segment& s = segments[i];
      check(s.length > 0);
      check(s.stride == 0 || (s.width >= 1 && s.width <= s.stride && s.column < s.stride));
      sum += s.length;
    }
    check(sum == n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > plica::kBlockSize) return 0;
  check_layout(data, size, size);
  check_layout(data, size, size + (uint64_t{data[size - 1]} << 12));

  static Area in = area(plica::kInBufferSize), out = area(plica::kOutBufferSize),
              work = area(plica::kPixelPackWorkSize);
  check(in && out && work);
  std::FILE* payload = MemoryFile();
  std::FILE* packed = MemoryFile();
  std::FILE* restored = MemoryFile();
  std::fwrite(data, 1, size, payload);
  std::rewind(payload);
  plica::PixelPacking plan;
  plica::Buffers buffers{in.get(), out.get(), work.get()};
  check(plica::pack_stream(payload, packed, buffers, size, nullptr, plica::kBestPacker, &plan) ==
        plica::Outcome::done);
  const std::vector<uint8_t> stream = ReadAllBytes(packed);
  check(stream.size() >= 3 && cx_is_pixel_frame(stream[2]));
  std::rewind(packed);
  buffers.temp_size = CX_PIXEL_WORK_SIZE;
  check(plica::restore_stream(packed, restored, buffers, nullptr) == plica::Outcome::done);
  check(ReadAllBytes(restored) == std::vector<uint8_t>(data, data + size));
  std::fclose(payload);
  std::fclose(packed);
  std::fclose(restored);
  return 0;
}
