// plica, brevia's compressor program.
//
//   plica <access word> <mode> <input> <output>
//
// Mode "i" packs the input into a packed stream; mode "b" packs it with the
// strongest encoder the block format allows (CX_COMPRESS_BEST, strong
// effort): smaller, several times slower, with a work area of 4.25 MiB for
// each worker instead of 63000 bytes, and restored like any other stream.
// Mode "m" codes the payload's rows with block method 3, the pixel coder
// (pixel_packing.h): smaller still and slower, 8.3 MiB of work area a worker,
// and restored only by a plica that knows method 3; an older one answers 3.
// Any other mode restores a packed stream. The access word only keeps plica
// from being run by accident; it is no secret. A command line of any other
// shape, or another word, ends with status 1 and touches nothing: no text, no
// results file.
//
// Otherwise plica leaves one line, with a DOS line end, in "results.dat" in
// the current directory, empty while it runs (protocol.h names the modes, the
// answers and the file for both programs):
//   0  done: the output is complete                       (status 0)
//   1  no memory for the buffers: the output not created  (status 1)
//   2  stopped by Ctrl-C (SIGINT, SIGTERM, SIGHUP): the
//      output, left incomplete, is removed                (status 0)
//   3  the input is no packed stream, or is damaged, or
//      is the output itself: no output is left behind     (status 1)
//   4  a file could not be opened, read or written; the
//      digit is followed by a space and the errno value
//      that says why ("4 28" for a full disk): no output
//      is left behind                                     (status 1)
// The input must be a regular file: a FIFO, a device or a directory answers 4
// at once (ESPIPE, or EISDIR for a directory), without waiting for a FIFO's
// writer and without reading a device that never ends.
// The output is written under a name of its own and takes its place only
// once it is complete and on the disk, so a file of that name stays as it
// was until then; when brevia says it is one of its working files
// (BREVIA_WORKING_FILE), plica does not wait for the disk. A file-size limit makes a write fail
// (EFBIG, answer 4) instead of ending plica. The only thing plica shows is its progress, on
// standard error when that is a terminal.
//
// Blocks are packed and restored on several cores at once (pool.h): by
// default on as many workers as the cores this process may run on, at most
// 8, and never more than the input has blocks. The environment variable
// BREVIA_THREADS, when it is a positive decimal number, sets the count (at
// most 64); 1 runs the one sequential loop. When memory does not allow the
// workers asked for, the run takes fewer, down to the one sequential loop on
// the design's three buffers; only when even those cannot be had does plica
// answer 1. Mode "b", when not even one worker can have its work area, packs
// as mode "i" does (a stream no different from mode "i"'s). The output is the
// same byte for byte whatever the count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framing.h"
#include "pixel_packing.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "pool.h"
#include "progress.h"
#include "protocol.h"

namespace {

// Every buffer of the run: a pool of one holds the design's InBuffer,
// OutBuffer and TempBuffer.
plica::Pool Workers;
std::FILE* F1 = nullptr;
std::FILE* F2 = nullptr;  // the stream of Output
platform::ResultFile Output;
// The results file is a bare descriptor: writing its line needs no memory,
// neither when the buffers could not be had nor in ControlC.
volatile int F3 = -1;

// Ctrl-Break. In signal context: only write, unlink and _exit. The buffers
// are not released here, free() being unsafe in a handler; the process's end
// returns them.
void ControlC() {
  const char line[3] = {plica::answer_digit(plica::kAnswerStopped), plica::kAnswerLineEnd[0],
                        plica::kAnswerLineEnd[1]};
  // Should the write fail, the reader finds no digit and takes the run as failed.
  if (F3 >= 0) {
    [[maybe_unused]] ssize_t written = write(F3, line, sizeof line);
  }
  platform::remove_unfinished_result();
  plica::reset_terminal_from_signal();
  _exit(0);
}

void release_buffers() { Workers.release(); }

// Writes the run's one line (the digit, for kAnswerFileFailed the errno after
// a space), closes the results file and gives the status. Interrupts are held
// from here on, so that no second line can follow.
int end_run(plica::Answer answer, int status, plica::TerminalProgress& progress, int error = 0) {
  platform::hold_interrupts();
  progress.finish();
  const int results = F3;
  F3 = -1;
  char line[24];
  const char digit = plica::answer_digit(answer);
  const int length =
      answer == plica::kAnswerFileFailed
          ? std::snprintf(line, sizeof line, "%c %d%s", digit, error, plica::kAnswerLineEnd)
          : std::snprintf(line, sizeof line, "%c%s", digit, plica::kAnswerLineEnd);
  const bool written = write(results, line, static_cast<size_t>(length)) == length;
  return close(results) == 0 && written ? status : 1;
}

// The packed stream could not be made or restored: nothing half-made stays.
// A damaged stream answers kAnswerDamaged; a file that failed answers
// kAnswerFileFailed with its errno.
int fail(plica::TerminalProgress& progress, bool damaged = false) {
  const int error = errno != 0 ? errno : EIO;
  platform::hold_interrupts();
  if (F1 != nullptr) std::fclose(F1);
  F1 = nullptr;
  Output.discard();
  F2 = nullptr;
  release_buffers();
  return damaged ? end_run(plica::kAnswerDamaged, 1, progress)
                 : end_run(plica::kAnswerFileFailed, 1, progress, error);
}

int fail(plica::TerminalProgress& progress, plica::Outcome outcome) {
  return fail(progress, outcome == plica::Outcome::damaged);
}

// The output, written under a name of its own until it is complete. Its
// making and noting happen together, so that an interrupt finds either no
// file of plica's or one that it removes.
bool create_output(const char* name) {
  platform::hold_interrupts();
  F2 = Output.open(name) ? Output.stream() : nullptr;
  platform::release_interrupts();
  return F2 != nullptr;
}

// The input is measured first and, when restoring, read twice, so it must be
// a regular file. Anything else is refused at once with the reason: a FIFO
// (never waited for), a device such as /dev/zero (which would never end), or a
// directory.
std::FILE* open_input(const char* name) {
  const int fd = platform::open_without_waiting(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat facts;
  int refusal = 0;
  if (fstat(fd, &facts) != 0)
    refusal = errno;
  else if (S_ISDIR(facts.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(facts.st_mode))
    refusal = ESPIPE;
  std::FILE* input = refusal == 0 ? fdopen(fd, "rb") : nullptr;
  if (input == nullptr) {
    if (refusal == 0) refusal = errno;
    close(fd);
    errno = refusal;
  }
  return input;
}

bool same_file(std::FILE* input, const char* output) {
  struct stat in_facts, out_facts;
  return fstat(fileno(input), &in_facts) == 0 && stat(output, &out_facts) == 0 &&
         in_facts.st_dev == out_facts.st_dev && in_facts.st_ino == out_facts.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  if (std::strcmp(argv[1], BREVIA_ACCESS_WORD) != 0) return 1;
  const plica::PackMode* mode = plica::pack_mode(argv[2]);
  const bool packing = mode != nullptr;
  const char* input_name = argv[3];
  const char* output_file = argv[4];

  platform::install_interrupt_handler(ControlC);
  // Past a file-size limit a write fails with EFBIG and takes the failure path.
  std::signal(SIGXFSZ, SIG_IGN);
  // The progress display takes colour 14 when it first shows anything.
  plica::TerminalProgress progress;

  F3 = platform::create_descriptor(plica::kResultsFile);
  if (F3 < 0) return 1;

  // The buffers come before the input is opened, so that "1" means just that.
  // The workers asked for, or as many as memory allows, down to one; a mode
  // whose work area cannot be had even for one packs as its fallback does.
  const size_t workers =
      plica::requested_workers(std::getenv(plica::kThreadsVariable), plica::usable_cores());
  const plica::BlockPacker* packer = packing ? &kCxEncoders[mode->encoder] : nullptr;
  const bool pixels = packing && mode->pixels;
  const size_t work_size = !packing ? plica::kTempBufferSize
                           : pixels ? plica::kPixelPackWorkSize
                                    : packer->work_size;
  if (Workers.allocate(workers, work_size) == 0) {
    if (!packing || mode->fallback == mode->encoder)
      return end_run(plica::kAnswerNoMemory, 1, progress);
    packer = &kCxEncoders[mode->fallback];
    if (Workers.allocate(workers, packer->work_size) == 0)
      return end_run(plica::kAnswerNoMemory, 1, progress);
  }

  F1 = open_input(input_name);
  if (F1 == nullptr) return fail(progress);
  // Emptying the input by naming it as the output would lose it.
  if (same_file(F1, output_file)) return fail(progress, true);

  plica::Outcome outcome;
  if (packing) {
    if (fseeko(F1, 0, SEEK_END) != 0) return fail(progress);
    const off_t length = ftello(F1);
    if (length < 0 || fseeko(F1, 0, SEEK_SET) != 0) return fail(progress);
    if (!create_output(output_file)) return fail(progress);
    const uint64_t total = static_cast<uint64_t>(length);
    plica::PixelPacking plan;
    outcome = Workers.pack(F1, F2, *packer, total, &progress, plica::blocks_of(total),
                           pixels ? &plan : nullptr);
  } else {
    // The output is created only once the counting pass has found the stream whole.
    plica::StreamCount count;
    if (const plica::Outcome counted = plica::count_frames(F1, count);
        counted != plica::Outcome::done)
      return fail(progress, counted);
    // Method-3 frames need a larger work area for each worker: as many
    // workers as memory allows take it, or the run answers 1 untouched.
    if (count.pixels && Workers.work_size() < CX_PIXEL_WORK_SIZE &&
        Workers.allocate(workers, CX_PIXEL_WORK_SIZE) == 0) {
      platform::hold_interrupts();
      std::fclose(F1);
      F1 = nullptr;
      return end_run(plica::kAnswerNoMemory, 1, progress);
    }
    if (!create_output(output_file)) return fail(progress);
    outcome = Workers.restore(F1, F2, count, &progress);
  }
  if (outcome != plica::Outcome::done) return fail(progress, outcome);

  // The stream is whole: from here the run finishes, interrupt or not.
  platform::hold_interrupts();
  std::fclose(F1);
  F1 = nullptr;
  F2 = nullptr;
  const bool working = plica::output_is_working_file(std::getenv(plica::kWorkingFileVariable));
  if (!Output.commit(working ? platform::ResultFile::Durability::unsynced
                             : platform::ResultFile::Durability::synced))
    return fail(progress);
  release_buffers();
  return end_run(plica::kAnswerDone, 0, progress);
}
