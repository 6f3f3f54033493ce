#include "pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "pixel_packing.h"
#include "platform/memory.h"

namespace plica {

namespace {

// The codec keeps its state in the work area; a worker's stack holds a few
// small tables at most.
constexpr size_t kWorkerStack = 512 * 1024;

// What the calling thread and the workers share while a run lasts.
struct Crew {
  std::mutex lock;
  std::condition_variable work_waiting;
  std::condition_variable result_ready;
  uint64_t published = 0;  // blocks handed out so far, in sequence
  uint64_t next_job = 0;   // the next one a worker takes
  uint64_t awaited = 0;    // the one whose result the calling thread waits for
  bool stop = false;
  Pool::Slot* slots = nullptr;
  size_t slot_count = 0;
};

template <typename Work>
struct WorkerStart {
  Crew* crew;
  Pool::Worker* worker;
  const Work* work;
};

template <typename Work>
void* worker_main(void* argument) {
  const auto* start = static_cast<const WorkerStart<Work>*>(argument);
  Crew& crew = *start->crew;
  std::unique_lock<std::mutex> hold(crew.lock);
  for (;;) {
    crew.work_waiting.wait(hold, [&] { return crew.stop || crew.next_job < crew.published; });
    if (crew.stop) break;
    const uint64_t job = crew.next_job++;
    Pool::Slot& slot = crew.slots[job % crew.slot_count];
    hold.unlock();
    (*start->work)(slot, *start->worker);
    hold.lock();
    slot.ready = true;
    // Only the result the calling thread waits for wakes it.
    if (job == crew.awaited) crew.result_ready.notify_one();
  }
  return nullptr;
}

// Writes every byte of the pieces, however many of them one call takes.
bool write_pieces(int fd, iovec* pieces, size_t count) {
  while (count > 0) {
    const ssize_t wrote = writev(fd, pieces, static_cast<int>(count));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    size_t left = static_cast<size_t>(wrote);
    for (; count > 0 && left >= pieces->iov_len; --count, ++pieces) left -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

size_t requested_workers(const char* setting, size_t cores) {
  if (setting != nullptr && is_thread_count(setting)) {
    size_t value = 0;
    for (const char* digit = setting; *digit != '\0'; ++digit)
      value = std::min(value * 10 + static_cast<size_t>(*digit - '0'), kMaxWorkers);
    return value;
  }
  return std::clamp<size_t>(cores, 1, kMaxDefaultWorkers);
}

size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

size_t Pool::allocate(size_t wanted, size_t work_size) {
  release();
  wanted = std::min(wanted, kMaxWorkers);
  work_size_ = work_size;
  // The design's three buffers come first: whenever the sequential loop
  // could run, it still can, however the attempts below left the heap.
  if (!allocate_sequential(work_size)) return 0;
  if (wanted > 1 && allocate_workers(wanted, work_size) > 1) {
    release_sequential();
    allocate_spare_slots();
    return workers_;
  }
  release_workers();
  workers_ = 1;
  return workers_;
}

size_t Pool::allocate_workers(size_t wanted, size_t work_size) {
  for (size_t w = 0; w < wanted; ++w) {
    const size_t sizes[4] = {kOutBufferSize, work_size, kOutBufferSize, kOutBufferSize};
    uint8_t* got[4] = {};
    bool whole = true;
    for (size_t i = 0; i < 4 && whole; ++i) {
      got[i] = i == 1 ? platform::allocate_huge_paged(sizes[i])
                      : static_cast<uint8_t*>(std::malloc(sizes[i]));
      whole = got[i] != nullptr;
    }
    if (!whole) {
      for (uint8_t* buffer : got) std::free(buffer);
      break;
    }
    for (uint8_t* buffer : got) allocations_[allocated_++] = buffer;
    crew_[w] = {got[0], got[1]};
    slots_[2 * w].bytes = got[2];
    slots_[2 * w + 1].bytes = got[3];
    ++workers_;
  }
  slot_count_ = 2 * workers_;
  return workers_;
}

void Pool::allocate_spare_slots() {
  for (size_t i = 0; i < kSpareSlots; ++i) {
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(kOutBufferSize));
    if (bytes == nullptr) break;
    allocations_[allocated_++] = bytes;
    slots_[slot_count_++].bytes = bytes;
  }
}

bool Pool::allocate_sequential(size_t work_size) {
  InBuffer = static_cast<uint8_t*>(std::malloc(kInBufferSize));
  if (InBuffer != nullptr) OutBuffer = static_cast<uint8_t*>(std::malloc(kOutBufferSize));
  if (OutBuffer != nullptr) TempBuffer = platform::allocate_huge_paged(work_size);
  if (TempBuffer != nullptr) return true;
  release_sequential();
  return false;
}

void Pool::release_sequential() {
  std::free(InBuffer);
  std::free(OutBuffer);
  std::free(TempBuffer);
  InBuffer = OutBuffer = TempBuffer = nullptr;
}

void Pool::release_workers() {
  for (size_t i = 0; i < allocated_; ++i) std::free(allocations_[i]);
  allocated_ = 0;
  workers_ = 0;
  slot_count_ = 0;
  for (Slot& slot : slots_) slot = {};
  for (Worker& worker : crew_) worker = {};
}

void Pool::release() {
  release_sequential();
  release_workers();
}

// The calling thread's loop: read into every free slot of the ring, then
// wait for the oldest results and write them. read(slot, ended) fills a slot
// or says the input has ended; a failure it returns stands in the slot's
// place in the sequence, so that every block before it is still judged first.
// write(first, count) writes the results of count slots from the sequence
// number first on, all done: until the input has ended, the loop waits for
// batch of them (at most what leaves each worker a slot to go on with), and
// then for as many as are there. ran says whether any worker thread could be
// started; when none could, nothing was read.
template <typename Read, typename Work, typename Write>
Outcome Pool::run(size_t workers, size_t batch, Read read, Work work, Write write, bool& ran) {
  Crew crew;
  crew.slots = slots_;
  crew.slot_count = slot_count_;
  batch = std::clamp<size_t>(slot_count_ - workers, 1, batch);
  WorkerStart<Work> starts[kMaxWorkers];
  pthread_t threads[kMaxWorkers];
  size_t started = 0;

  pthread_attr_t attributes;
  const bool attributes_made = pthread_attr_init(&attributes) == 0;
  if (attributes_made) pthread_attr_setstacksize(&attributes, kWorkerStack);
  // The threads inherit a mask that holds every signal, so interrupts reach
  // the calling thread alone.
  sigset_t every, before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  for (; started < workers; ++started) {
    starts[started] = {&crew, &crew_[started], &work};
    if (pthread_create(&threads[started], attributes_made ? &attributes : nullptr,
                       worker_main<Work>, &starts[started]) != 0)
      break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (attributes_made) pthread_attr_destroy(&attributes);
  ran = started > 0;
  if (!ran) return Outcome::done;
  // Fewer threads than planned keep the ring planned for all of them: a
  // longer queue costs nothing.

  uint64_t filled = 0;   // slots read so far, in sequence
  uint64_t written = 0;  // slots written
  bool ended = false;
  Outcome outcome = Outcome::done;
  int error = 0;  // the failure's errno, which the caller reports
  for (;;) {
    while (!ended && filled - written < crew.slot_count) {
      Slot& next = ring_slot(filled);
      const Outcome got = read(next, ended);
      if (got != Outcome::done) {
        next.outcome = got;
        next.error = errno;
        std::lock_guard<std::mutex> hold(crew.lock);
        next.ready = true;
        ended = true;
        ++filled;
        break;
      }
      if (ended) break;
      {
        std::lock_guard<std::mutex> hold(crew.lock);
        next.ready = false;
        ++crew.published;
      }
      crew.work_waiting.notify_one();
      ++filled;
    }
    if (written == filled) break;
    const size_t most = static_cast<size_t>(std::min<uint64_t>(batch, filled - written));
    size_t ready = 0;
    {
      std::unique_lock<std::mutex> hold(crew.lock);
      for (;;) {
        while (ready < most && ring_slot(written + ready).ready) ++ready;
        if (ready == most || (ended && ready > 0)) break;
        // The workers finish in about the order they began: waiting for the
        // batch's last missing result, not its first, wakes this thread
        // about once a batch instead of once a result.
        uint64_t missing = written + (ended ? ready : most - 1);
        while (ring_slot(missing).ready) --missing;
        crew.awaited = missing;
        crew.result_ready.wait(hold);
      }
    }
    size_t done = 0;
    while (done < ready && ring_slot(written + done).outcome == Outcome::done) ++done;
    if (done > 0) {
      if (Outcome put = write(written, done); put != Outcome::done) {
        outcome = put;
        error = errno;
        break;
      }
      written += done;
    }
    if (done < ready) {
      outcome = ring_slot(written).outcome;
      error = ring_slot(written).error;
      break;
    }
  }

  {
    std::lock_guard<std::mutex> hold(crew.lock);
    crew.stop = true;
  }
  crew.work_waiting.notify_all();
  for (size_t i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  if (outcome != Outcome::done) errno = error;
  return outcome;
}

Outcome Pool::pack(std::FILE* input, std::FILE* output, const BlockPacker& packer, uint64_t total,
                   ProgressSink* progress, uint64_t blocks, PixelPacking* pixels) {
  const size_t workers = static_cast<size_t>(std::min<uint64_t>(blocks, workers_));
  if (workers <= 1)
    return pack_stream(input, output, sequential(), total, progress, packer, pixels);
  uint64_t consumed = 0;
  auto read = [&](Slot& slot, bool& ended) {
    const uint16_t n = static_cast<uint16_t>(std::fread(slot.bytes, 1, kBlockSize, input));
    if (std::ferror(input)) return Outcome::read_failed;
    ended = n == 0;
    // Planned here, before the first block is handed out: the workers only read the plan.
    if (pixels != nullptr && consumed == 0 && n > 0) pixels->plan(slot.bytes, n, total);
    consumed += n;
    slot.length = n;
    slot.consumed = consumed;
    return Outcome::done;
  };
  const size_t work_size = work_size_;
  const auto work = [&packer, pixels, work_size](Slot& slot, Worker& worker) {
    const Buffers buffers{slot.bytes, worker.out, worker.temp, work_size};
    slot.packed = pixels != nullptr
                      ? pixels->pack(packer, buffers, slot.length, slot.consumed - slot.length)
                      : pack_block(packer, buffers, slot.length);
    // A compressed frame lands in the worker's out buffer: the two trade
    // places, so the slot holds its frame either way.
    if (!slot.packed.stored) std::swap(slot.bytes, worker.out);
    slot.outcome = Outcome::done;
  };
  // Each frame as soon as it is there: a stream's frames are smaller, and
  // the stream buffers them.
  auto write = [&](uint64_t first, size_t count) {
    for (uint64_t sequence = first; sequence < first + count; ++sequence) {
      const Slot& packed = ring_slot(sequence);
      if (progress != nullptr) progress->show(packed.consumed, total);
      if (Outcome put = write_frame(output, packed.bytes, packed.bytes, packed.packed);
          put != Outcome::done)
        return put;
    }
    return Outcome::done;
  };
  bool ran = false;
  const Outcome outcome = run(workers, 1, read, work, write, ran);
  // No thread could be started, and nothing was read yet: the loop of one.
  return ran ? outcome : pack_stream(input, output, sequential(), total, progress, packer, pixels);
}

Outcome Pool::restore(std::FILE* input, std::FILE* output, const StreamCount& count,
                      ProgressSink* progress) {
  const size_t workers = static_cast<size_t>(std::min<uint64_t>(count.frames, workers_));
  if (workers <= 1) return restore_frames(input, output, sequential(), count, progress);
  uint64_t consumed = 0;
  uint64_t frame = 0;
  auto read = [&](Slot& slot, bool& ended) {
    ended = frame == count.frames;
    if (ended) return Outcome::done;
    ++frame;
    uint16_t L = 0;
    if (Outcome got = read_frame(input, slot.bytes, L); got != Outcome::done) return got;
    consumed += L + 2u;
    slot.length = L;
    slot.consumed = consumed;
    slot.show = frame < count.frames;
    return Outcome::done;
  };
  const size_t work_size = work_size_;
  const auto work = [work_size](Slot& slot, Worker& worker) {
    const RestoredBlock block =
        restore_block({slot.bytes, worker.out, worker.temp, work_size}, slot.length);
    slot.outcome = block.outcome;
    slot.count = block.count;
    slot.offset = 0;
    if (block.bytes == worker.out) {
      std::swap(slot.bytes, worker.out);
    } else if (block.bytes != nullptr) {
      slot.offset = static_cast<uint16_t>(block.bytes - slot.bytes);
    }
  };
  if (std::fflush(output) != 0) return Outcome::write_failed;
  const int fd = fileno(output);
  auto write = [&](uint64_t first, size_t blocks) {
    iovec pieces[kWriteBatch];
    for (size_t i = 0; i < blocks; ++i) {
      const Slot& restored = ring_slot(first + i);
      if (progress != nullptr && restored.show) progress->show(restored.consumed, count.total);
      pieces[i] = {restored.bytes + restored.offset, restored.count};
    }
    return write_pieces(fd, pieces, blocks) ? Outcome::done : Outcome::write_failed;
  };
  bool ran = false;
  const Outcome outcome = run(workers, kWriteBatch, read, work, write, ran);
  return ran ? outcome : restore_frames(input, output, sequential(), count, progress);
}

}  // namespace plica
