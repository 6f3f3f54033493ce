#include "pipelines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/cx.h"
#include "compressor.h"
#include "convert.h"
#include "payload.h"
#include "platform/files.h"
#include "plica/protocol.h"
#include "questions.h"
#include "run_report.h"
#include "screen.h"
#include "state.h"
#include "whole_gif.h"
#include "work_files.h"

namespace {

const char* const kPackQuestion = "    '%s' exists.  Do you want to write over it(y,n,a)?\n\r";
const char* const kRestoreQuestion = "    '%s' exists.  Do you want to write over it?(y,n,a)\n\r";

bool Exists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

// The target is the very file being read (a link to it): writing it would
// destroy the source.
bool SameFile(const std::string& source, const std::string& target) {
  struct stat a, b;
  return stat(source.c_str(), &a) == 0 && stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

long FileSize(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// A pipeline's source, opened once: its image and comment, its size and its
// time and mode all come from this one file, so that another renamed into
// its place meanwhile cannot give the result one version's pixels and the
// other's comment. A FIFO put in its place is not waited for.
class OpenSource {
 public:
  explicit OpenSource(const std::string& name) {
    const int fd = platform::open_without_waiting(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    file_ = fdopen(fd, "rb");
    if (file_ == nullptr) {
      const int error = errno;
      close(fd);
      errno = error;
    }
  }
  ~OpenSource() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OpenSource(const OpenSource&) = delete;
  OpenSource& operator=(const OpenSource&) = delete;

  std::FILE* file() const { return file_; }
  int fd() const { return file_ != nullptr ? fileno(file_) : -1; }
  long size() const {
    struct stat info;
    return fd() >= 0 && fstat(fd(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  }

 private:
  std::FILE* file_ = nullptr;
};

void ReportStage(const StageStatus& status) {
  FailureOutput(Compose("\n\r    Couldn't %s '%s': %s.\n\r", status.writing ? "write" : "read",
                        Shown(status.file).c_str(), std::strerror(status.error)));
}

// A stage that could not read or write names the file and the reason, and
// the run goes on with the next file; a full disk ends the run, with the
// same text as when plica or the kit meets it, since no later file would fit.
RunStatus StageFailed(const StageStatus& status) {
  if (status.writing && (status.error == ENOSPC || status.error == EDQUOT)) {
    ErrorMessage(kMessageNoDiskSpace);
    CleanUp();
    return kExitFailure;
  }
  ReportStage(status);
  RemoveWorkFiles();
  return kGoOn;
}

// Anything but a regular file in the target's place: a result replaces its
// target whole, which for a directory, a symbolic link (the link itself would
// go), a FIFO or a device is never what the user meant.
bool NotARegularFile(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// A write that failed for want of room is the run's end; any other names its file.
void ReportWriteFailure(const std::string& file, int error) {
  if (error == ENOSPC || error == EDQUOT)
    ErrorMessage(kMessageNoDiskSpace);
  else
    FailureOutput(
        Compose("\n\r    Couldn't write '%s': %s.\n\r", Shown(file).c_str(), std::strerror(error)));
}

// Asks before a target that exists is written over; both pipelines call it
// only for one that does. False: pass the file over.
bool TargetMayBeWritten(const std::string& source, const std::string& name,
                        const std::string& target, const char* question) {
  if (SameFile(source, target)) {
    FailureOutput(Compose("\n\r    '%s' is '%s' itself; it is not written over.\n\r",
                          Shown(target).c_str(), Shown(name).c_str()));
    return false;
  }
  if (NotARegularFile(target)) {
    FailureOutput(Compose("\n\r    '%s' is not a regular file; it is not written over.\n\r",
                          Shown(target).c_str()));
    return false;
  }
  return MayWriteOver(target, question);
}

// One worker of the pixel coder (--max, and restoring what it packed) takes
// its work area and a block's buffers besides what brevia itself needs, far
// above the design's buffers, so its want of memory is told with its size.
constexpr unsigned kPixelCoderNeedK =
    350 + static_cast<unsigned>((CX_PIXEL_WORK_SIZE + 3u * plica::kBlockSize + 1023) / 1024);

// Whether the packed stream in path begins with a method-3 frame, as every
// stream of --max does; plica then needs the pixel coder's work area.
bool StreamLeadsWithPixelFrame(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  uint8_t head[plica::kStreamHeadSize];
  const bool read = std::fread(head, 1, sizeof head, in) == sizeof head;
  std::fclose(in);
  return read && plica::leads_with_pixel_frame(head);
}

// What a run of plica that did not answer 0 means for the whole run. Returns
// kGoOn only for a damaged stream while restoring.
RunStatus PlicaFailed(int result, bool restoring, const std::string& name) {
  if (result == kPlicaNoMemory &&
      (restoring ? StreamLeadsWithPixelFrame(kStreamTemp) : iMaxFlag != 0)) {
    FailureOutput(Compose("Not enough memory to run Brevia.  You need at least %uK free.\n\r",
                          kPixelCoderNeedK));
  } else if (result == kPlicaNoMemory) {
    ErrorMessage(kMessageNoMemory);
  } else if (result == kPlicaDamaged && restoring) {
    ErrorMessage(kMessageInvalidFormat, name);
    RemoveWorkFiles();
    return kGoOn;
  } else if (result == kPlicaDamaged) {
    FailureOutput(Compose("\n\r    plica could not pack '%s': it refused its files.\n\r",
                          Shown(name).c_str()));
  } else if (result == kPlicaFileFailed && (iPlicaError == ENOSPC || iPlicaError == EDQUOT)) {
    ErrorMessage(kMessageNoDiskSpace);
  } else if (result == kPlicaFileFailed) {
    FailureOutput(Compose("\n\r    plica could not %s '%s': %s.\n\r",
                          restoring ? "restore" : "pack", Shown(name).c_str(),
                          std::strerror(iPlicaError)));
  } else if (result < 0) {
    FailureOutput(Compose("\n\r    %s.\n\r", NoResultText(result).c_str()));
  }
  CleanUp();
  // Stopped by a signal, the run ends by it, as it would have outside plica.
  return result == kPlicaStopped ? kEndBySignal : kExitFailure;
}

// A result this run has already written is not written again, whichever
// source it would now come from.
bool WrittenBefore(const std::string& target, const std::string& source) {
  const auto earlier = TargetsWritten.find(target);
  if (earlier == TargetsWritten.end()) return false;
  FailureOutput(
      Compose("\n\r    '%s' was already written from '%s' in this run; '%s' is passed over.\n\r",
              Shown(target).c_str(), Shown(earlier->second).c_str(), Shown(source).c_str()));
  return true;
}

// A packed file that restores to more than an image within the pixel limit
// can take.
void ReportRestoresTooLarge(const std::string& name) {
  FailureOutput(Compose(
      "\n\r    '%s': it would restore to more than the %llu bytes that an image of at most %llu "
      "pixels takes.\n\r",
      Shown(name).c_str(), static_cast<unsigned long long>(PayloadLimit()),
      static_cast<unsigned long long>(PixelLimit())));
}

// From here on the pipeline writes in the current directory (its working
// files, plica's answer) and where its result goes, so a listing kept of
// either is out of date.
void NoteWritingHere(const std::string& target) {
  Directory.written_in(".");
  if (const size_t slash = target.rfind('/'); slash != std::string::npos)
    Directory.written_in(slash == 0 ? "/" : target.substr(0, slash));
}

// --test and --list, once the payload is split and its BMP is "$$.$$$":
// the image is loaded in memory and the file is reported; nothing is
// written. payload is the size of what the packed stream restored to.
RunStatus CheckRestored(const std::string& name, long packed, long payload) {
  UnoFacts facts;
  switch (CheckUno(facts)) {
    case kConvertDone:
      break;
    case kConvertTooLarge:
      ReportTooLarge(name);
      RemoveWorkFiles();
      return kGoOn;
    case kConvertNoRoom:
      ErrorMessage(kMessageNoDiskSpace);
      return kExitFailure;
    default:
      ErrorMessage(kMessageInvalidFormat, name);
      RemoveWorkFiles();
      return kGoOn;
  }
  RemoveWorkFiles();
  SetColour(kYellow);
  if (iCheckOnly == kCheckTest) {
    Print("OK");
  } else {
    Print(Compose("%ld bytes, payload %ld; %ux%u, %u colours, GIF%da", packed, payload, facts.width,
                  facts.length, facts.colours, iVersion == 89 ? 89 : 87));
    if (iVersion == 89 && !szComments.empty()) Print(", comment '" + Shown(szComments) + "'");
  }
  SetColour(kCyan);
  return kGoOn;
}

// --test and --list for a whole-GIF payload: put together in memory and
// checked, nothing written.
RunStatus CheckWholeRestored(const std::string& name, long packed, long payload) {
  WholeGifFacts facts;
  const ConvertResult checked = CheckWholeGif(kBmpTemp, facts);
  RemoveWorkFiles();
  if (checked == kConvertNoRoom) {
    ErrorMessage(kMessageNoDiskSpace);
    return kExitFailure;
  }
  if (checked != kConvertDone) {
    ErrorMessage(kMessageInvalidFormat, name);
    return kGoOn;
  }
  SetColour(kYellow);
  if (iCheckOnly == kCheckTest)
    Print("OK");
  else
    Print(Compose("%ld bytes, payload %ld; the whole GIF, %llu bytes, %u images", packed, payload,
                  static_cast<unsigned long long>(facts.bytes), facts.images));
  SetColour(kCyan);
  return kGoOn;
}

// Sets how the pack of a file ends, for the helpers below that return false.
bool Stop(RunStatus& status, RunStatus value) {
  status = value;
  return false;
}

// What ends the pack of a file when a conversion into "$$.$$$" fails alike
// for both payloads; always false.
bool ConversionFailed(ConvertResult result, const std::string& name, RunStatus& status) {
  switch (result) {
    case kConvertNoRoom:
      ErrorMessage(kMessageNoDiskSpace);
      return Stop(status, kExitFailure);
    case kConvertWriteFailed:
      // As for plica's failure to write: the disk will not take the next file either.
      ReportWriteFailure(kBmpTemp, errno);
      CleanUp();
      return Stop(status, kExitFailure);
    default:
      ErrorMessage(kMessageInvalidFormat, name);
      return Stop(status, kGoOn);
  }
}

// The plain payload of the GIF's first image, into "$$.$$$": true when it is
// there, else false with what the pack returns.
bool FirstImageToPayload(std::FILE* gif, const std::string& name, RunStatus& status) {
  switch (const ConvertResult converted = gif != nullptr ? ConvertGifToUno(gif) : kConvertFailed) {
    case kConvertDone:
      break;
    case kConvertMultiImage:
      ErrorMessage(kMessageMultiImage, name);
      return Stop(status, kGoOn);
    case kConvertTransparent:
      ErrorMessage(kMessageTransparent, name);
      return Stop(status, kGoOn);
    case kConvertPlaced:
      ErrorMessage(kMessagePlaced, name);
      return Stop(status, kGoOn);
    case kConvertScreenSize:
      ErrorMessage(kMessageScreenSize, name);
      return Stop(status, kGoOn);
    case kConvertTooLarge:
      ReportTooLarge(name);
      return Stop(status, kGoOn);
    case kConvertTooDeep:
      ErrorMessage(kMessageOver8Bits, name);
      return Stop(status, kGoOn);
    default:
      return ConversionFailed(converted, name, status);
  }
  if (StageStatus stage = BuildPayload(kBmpTemp, kStreamTemp); !stage.ok)
    return Stop(status, StageFailed(stage));
  return ReplaceBmpTemp() || Stop(status, kGoOn);
}

// --max: the whole-GIF payload of the file, into "$$.$$$", within what a
// restore takes; as FirstImageToPayload.
bool WholeGifToPayload(std::FILE* gif, const std::string& name, RunStatus& status) {
  const ConvertResult converted =
      gif != nullptr ? ConvertGifToWhole(gif, kBmpTemp, PayloadLimit()) : kConvertFailed;
  if (converted == kConvertDone) return true;
  if (converted != kConvertTooLarge) return ConversionFailed(converted, name, status);
  ReportRestoresTooLarge(name);
  return Stop(status, kGoOn);
}

}  // namespace

void ErrorMessage(ErrorMessageNumber code, const std::string& found) {
  const std::string name = Shown(found);
  switch (code) {
    case kMessageCantProcess:
      FailureOutput(Compose("\n\r    Couldn't process '%s'!\n\r", name.c_str()));
      break;
    case kMessageInvalidFormat:
      FailureOutput(Compose("\n\r    '%s': Invalid file format.\n\r", name.c_str()));
      break;
    case kMessageNoDiskSpace:
      FailureOutput("\n\r    Not enough disk space to work in.\n\r");
      break;
    case kMessageOver8Bits:
      FailureOutput(
          Compose("\n\r    '%s': Can't handle more than 8 bit images.\n\r", name.c_str()));
      break;
    case kMessageNoMemory:
      FailureOutput("Not enough memory to run Brevia.  You need at least 350K free.\n\r");
      break;
    case kMessageMultiImage:
      FailureOutput(Compose("\n\r    '%s': Can't handle multi-image GIF files.\n\r", name.c_str()));
      break;
    case kMessageTransparent:
      FailureOutput(Compose("\n\r    '%s': Can't handle transparent GIF files.\n\r", name.c_str()));
      break;
    case kMessagePlaced:
      FailureOutput(Compose("\n\r    '%s': Can't handle GIF files whose image is not at 0,0.\n\r",
                            name.c_str()));
      break;
    case kMessageScreenSize:
      FailureOutput(
          Compose("\n\r    '%s': Can't handle GIF files whose screen is not the image's size.\n\r",
                  name.c_str()));
      break;
    default:
      break;
  }
}

void ReportTooLarge(const std::string& name) {
  const ImageSize size = RefusedImageSize();
  FailureOutput(Compose("\n\r    '%s': %ux%u pixels, more than the limit of %llu pixels.\n\r",
                        Shown(name).c_str(), size.width, size.length,
                        static_cast<unsigned long long>(PixelLimit())));
}

RunStatus PackFile(const std::string& source, const std::string& name, const std::string& base) {
  const std::string szTarget = base + ".brv";
  if (iCheckOnly != kCheckNone) {
    FailureOutput(
        Compose("\n\r    '%s' is no packed file: --test and --list read packed files.\n\r",
                Shown(name).c_str()));
    return kGoOn;
  }
  if (WrittenBefore(szTarget, source)) return kGoOn;
  if (Exists(szTarget)) {
    if (!TargetMayBeWritten(source, name, szTarget, kPackQuestion)) return kGoOn;
  } else {
    SetColour(kCyan);
  }
  const std::string shown = Shown(base);
  Print(Compose("    Compressing %s.gif to %s.brv...", shown.c_str(), shown.c_str()));
  NoteWritingHere(szTarget);

  // A GIF that cannot be opened is one the kit cannot read, as before.
  const OpenSource gif(source);
  RunStatus status = kGoOn;
  if (!(iMaxFlag ? WholeGifToPayload(gif.file(), name, status)
                 : FirstImageToPayload(gif.file(), name, status)))
    return status;

  const int result = CompressFile(kBmpTemp, kStreamTemp);
  ReassertColour();
  if (result != kPlicaDone) return PlicaFailed(result, false, name);

  // Scrambling keeps the length, so whether the file shrinks is known before
  // the packed file takes its name: one that does not shrink never appears
  // under it, even for a moment an interrupt could catch.
  const long before = gif.size();
  const long after = FileSize(kStreamTemp);
  if (after < 0 || after >= before) {
    RemoveWorkFiles();
    ErrorOutput("No reduction achieved!\n\r");
    unlink(szTarget.c_str());
    CountNotReduced(source, name);
    return kGoOn;
  }

  // The packed file takes the GIF's time and mode before it takes its name.
  platform::ResultFile::take_time_and_mode_from(gif.fd());
  const StageStatus scrambled = Scramble(kStreamTemp, szTarget.c_str());
  platform::ResultFile::take_time_and_mode_from(nullptr);
  if (!scrambled.ok) return StageFailed(scrambled);
  RemoveWorkFiles();
  // Only a result that took its name counts as written: a failed write left
  // the target as it was, and another source may still make it.
  TargetsWritten.emplace(szTarget, source);
  CountReduced(before, after);
  return kGoOn;
}

RunStatus RestoreFile(const std::string& source, const std::string& name, const std::string& base) {
  const std::string szTarget = base + ".gif";
  const std::string shown = Shown(base);
  const bool checking = iCheckOnly != kCheckNone;
  if (checking) {
    Print(Compose(iCheckOnly == kCheckTest ? "\n\r    Testing %s.brv..." : "\n\r    %s.brv: ",
                  shown.c_str()));
    Directory.written_in(".");
  } else {
    if (WrittenBefore(szTarget, source)) return kGoOn;
    if (Exists(szTarget) && !TargetMayBeWritten(source, name, szTarget, kRestoreQuestion))
      return kGoOn;
    Print(Compose("\n\r    Decompressing %s.brv to %s.gif...", shown.c_str(), shown.c_str()));
    NoteWritingHere(szTarget);
  }

  // Packing makes no frame of more than a block and its stored frames carry
  // three bytes more than the block: a larger file, or a stream that would
  // restore to more blocks, never came from an image within the limit, and
  // is refused before the disk fills with it.
  const uint64_t blocks = plica::blocks_of(PayloadLimit());
  const OpenSource packed(source);
  if (packed.file() == nullptr) {
    StageStatus unread;
    unread.ok = false;
    unread.file = source;
    unread.error = errno;
    return StageFailed(unread);
  }
  // A file that cannot be looked at is left to the descramble, which names why.
  const long size = packed.size();
  if (size >= 0 && static_cast<uint64_t>(size) > PayloadLimit() + 3 * blocks) {
    ReportRestoresTooLarge(name);
    return kGoOn;
  }
  if (StageStatus status =
          Descramble(packed.file(), source.c_str(), kStreamTemp, blocks * plica::kBlockSize);
      !status.ok) {
    if (!status.tooLarge) return StageFailed(status);
    ReportRestoresTooLarge(name);
    RemoveWorkFiles();
    return kGoOn;
  }
  const int result = DecompressFile(kStreamTemp, kBmpTemp);
  ReassertColour();
  if (result != kPlicaDone) return PlicaFailed(result, true, name);

  const long payload = FileSize(kBmpTemp);
  // The payload's first byte names its form. Either way the restored GIF
  // takes the packed file's time and mode before it takes its name.
  ConvertResult converted;
  int error = 0;
  if (IsWholeGifPayload(kBmpTemp)) {
    if (checking) return CheckWholeRestored(name, size, payload);
    platform::ResultFile::take_time_and_mode_from(packed.fd());
    converted = ConvertWholeToGif(kBmpTemp, szTarget.c_str());
    error = errno;
    platform::ResultFile::take_time_and_mode_from(nullptr);
  } else {
    if (StageStatus status = SplitPayload(kBmpTemp, kStreamTemp); !status.ok)
      return StageFailed(status);
    // A version byte brevia never writes would otherwise restore as a GIF87a.
    // The stream it came in was whole, so a later brevia wrote it.
    if (iVersion > kPlainVersionMost) {
      if (checking)
        FailureOutput(Compose("\n\r    '%s': made by a newer brevia, which can restore it.\n\r",
                              Shown(name).c_str()));
      else
        ErrorMessage(kMessageInvalidFormat, name);
      RemoveWorkFiles();
      return kGoOn;
    }
    if (!ReplaceBmpTemp()) return kGoOn;
    if (checking) return CheckRestored(name, size, payload);
    platform::ResultFile::take_time_and_mode_from(packed.fd());
    converted = ConvertUnoToGif(szTarget.c_str());
    error = errno;
    platform::ResultFile::take_time_and_mode_from(nullptr);
  }
  switch (converted) {
    case kConvertDone:
      TargetsWritten.emplace(szTarget, source);
      RemoveWorkFiles();
      SetColour(kYellow);
      Print("100.00 %");
      SetColour(kCyan);
      return kGoOn;
    case kConvertFailed:
      ErrorMessage(kMessageInvalidFormat, name);
      RemoveWorkFiles();
      return kGoOn;
    case kConvertWriteFailed:
      // The GIF was sound; the disk failed it, and the target is as it was.
      // Only a full disk ends the run: no later file would fit either.
      ReportWriteFailure(szTarget, error);
      if (error == ENOSPC || error == EDQUOT) {
        CleanUp();
        return kExitFailure;
      }
      RemoveWorkFiles();
      return kGoOn;
    case kConvertTooLarge:
      ReportTooLarge(name);
      RemoveWorkFiles();
      return kGoOn;
    default:
      // The run ends at once without CleanUp: the BMP stays in "$$.$$$",
      // and the next run writes over it.
      ErrorMessage(kMessageNoDiskSpace);
      return kExitFailure;
  }
}
