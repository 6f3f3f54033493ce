// Packing and restoring on several cores. Every block is independent, so
// workers pack or restore several at once, while the calling thread alone
// reads the input and writes the output: it hands out blocks (or frames) in
// sequence, at most two per worker and kSpareSlots more at a time, and writes
// each result, and shows its progress, strictly in sequence order. The output
// is byte for byte the one the sequential loops of framing.h write, whatever
// the worker count and however the workers were scheduled; the first failing
// block or frame in stream order decides the outcome, as it does there.
//
// The workers never touch a file and hold SIGINT, SIGTERM and SIGHUP blocked
// for their whole life, so an interrupt handler always runs on the calling
// thread, between two of its own steps, and nothing else writes the output.
#ifndef BREVIA_PLICA_POOL_H
#define BREVIA_PLICA_POOL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framing.h"
#include "protocol.h"

namespace plica {

// More workers than this never pays on a 63000-byte block and would only
// multiply the memory; the cores alone give at most kMaxDefaultWorkers.
constexpr size_t kMaxDefaultWorkers = kDefaultThreadsMost;
constexpr size_t kMaxWorkers = 64;
// Restoring writes the blocks of this many frames in one call, about a
// megabyte: the page cache takes a write of that size at about half the cost
// of sixteen writes of a block each, which on two cores is time the workers
// lose. The slots that let the workers go on meanwhile, a batch being
// written and a batch being decoded, come on top of each worker's two, as
// many as memory allows.
constexpr size_t kWriteBatch = 16;
constexpr size_t kSpareSlots = 2 * kWriteBatch;

// The workers a run asks for: setting (BREVIA_THREADS) when it is a positive
// decimal number, at most kMaxWorkers; anything else (null, empty, 0, -3,
// "x", "2x") is ignored for cores, at most kMaxDefaultWorkers, and at least 1.
size_t requested_workers(const char* setting, size_t cores);

// The cores this process may run on (sched_getaffinity); 1 when unknown.
size_t usable_cores();

// Every buffer a run packs or restores with. A pool of several workers has,
// for each, an out buffer, a work area and two slots for blocks in flight,
// and up to kSpareSlots slots more for the whole pool. A
// pool of one is the sequential loop of framing.h on the design's three
// buffers, InBuffer, OutBuffer and TempBuffer, which need the least memory
// any run can do with.
class Pool {
 public:
  Pool() = default;
  ~Pool() { release(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Allocates the buffers of wanted workers (at most kMaxWorkers), each with
  // a work area of work_size bytes, or of as many as memory allows: fewer,
  // down to a pool of one. Returns the workers it has room for, 0 when not
  // even the design's three buffers could be had. Nothing else is ever
  // allocated.
  size_t allocate(size_t wanted, size_t work_size);
  size_t workers() const { return workers_; }
  void release();

  // As pack_stream and restore_frames, on the pool's workers, but never on
  // more threads than the input has blocks (restoring: count.frames). With
  // one worker, or when no thread can be started, the calling thread runs
  // the sequential loop. Restoring on workers writes output's descriptor
  // itself (after flushing the stream), so output must have one.
  // With pixels, packs as mode "m" (pack_stream says how).
  Outcome pack(std::FILE* input, std::FILE* output, const BlockPacker& packer, uint64_t total,
               ProgressSink* progress, uint64_t blocks, PixelPacking* pixels = nullptr);
  size_t work_size() const { return work_size_; }
  Outcome restore(std::FILE* input, std::FILE* output, const StreamCount& count,
                  ProgressSink* progress);

  // A block in flight: its bytes, then its result in the same place.
  struct Slot {
    uint8_t* bytes = nullptr;  // kOutBufferSize bytes
    uint16_t length = 0;       // packing: the block's n; restoring: the frame's L
    uint64_t consumed = 0;     // the progress figure shown before writing it
    bool show = false;         // whether the figure is shown
    Outcome outcome = Outcome::done;
    int error = 0;         // errno when reading it failed
    PackedBlock packed{};  // packing: the frame, from bytes
    uint16_t offset = 0;   // restoring: the restored bytes at bytes + offset
    uint16_t count = 0;
    bool ready = false;  // the result is there (guarded by the pool's lock)
  };
  // A worker's own out buffer, swapped with a slot's when the result lands
  // there, and its work area.
  struct Worker {
    uint8_t* out = nullptr;
    uint8_t* temp = nullptr;
  };

 private:
  // The sequential loop's buffers: the design's three in a pool of one, else
  // the first worker's (its slot holds a stored frame, so a whole block).
  Buffers sequential() const {
    if (InBuffer != nullptr) return {InBuffer, OutBuffer, TempBuffer, work_size_};
    return {slots_[0].bytes, crew_[0].out, crew_[0].temp, work_size_};
  }
  size_t allocate_workers(size_t wanted, size_t work_size);
  void allocate_spare_slots();
  bool allocate_sequential(size_t work_size);
  void release_workers();
  void release_sequential();
  template <typename Read, typename Work, typename Write>
  Outcome run(size_t workers, size_t batch, Read read, Work work, Write write, bool& ran);
  Slot& ring_slot(uint64_t sequence) { return slots_[sequence % slot_count_]; }

  // A pool of one's buffers, as the design names them; none in a pool of
  // several.
  uint8_t* InBuffer = nullptr;    // kInBufferSize bytes
  uint8_t* OutBuffer = nullptr;   // kOutBufferSize bytes
  uint8_t* TempBuffer = nullptr;  // the work area
  // The workers' buffers once each, whichever slot or worker holds one now.
  uint8_t* allocations_[4 * kMaxWorkers + kSpareSlots] = {};
  size_t allocated_ = 0;
  size_t work_size_ = 0;  // each work area's
  // Each worker's two, then the spare ones: the ring of blocks in flight.
  Slot slots_[2 * kMaxWorkers + kSpareSlots];
  size_t slot_count_ = 0;
  Worker crew_[kMaxWorkers];
  size_t workers_ = 0;
};

}  // namespace plica

#endif
