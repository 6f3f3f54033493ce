#include "payload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert.h"
#include "platform/files.h"
#include "plica/protocol.h"
#include "state.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;

// One input and one output file of a stage. The output is removed unless the
// stage reaches Finish() with every write and the close intact. An output that
// is a result is written as a platform::ResultFile: it takes its name only
// once it is complete and on the disk.
class Stage {
 public:
  // given: the input already open, read from where it stands and left open.
  Stage(const char* inName, const char* outName, bool result = false, std::FILE* given = nullptr)
      : inName_(inName), outName_(outName), isResult_(result), given_(given) {}
  ~Stage() {
    if (in_ && !given_) std::fclose(in_);
    if (isResult_) {
      result_.discard();
    } else if (out_) {
      std::fclose(out_);
      unlink(outName_);
    }
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  bool Open() {
    in_ = given_ ? given_ : std::fopen(inName_, "rb");
    if (!in_) return FailReading();
    out_ = isResult_ ? (result_.open(outName_) ? result_.stream() : nullptr)
                     : platform::create_file(outName_);
    if (!out_) return FailWriting();
    return true;
  }

  // Reads up to size bytes; 0 at the end of the input or after a read error.
  std::size_t Read(unsigned char* data, std::size_t size) {
    const std::size_t got = std::fread(data, 1, size, in_);
    if (got == 0 && std::ferror(in_)) FailReading();
    return got;
  }
  int ReadByte() {
    const int c = std::getc(in_);
    if (c == EOF && std::ferror(in_)) FailReading();
    return c;
  }

  bool Write(const unsigned char* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, out_) != size) return FailWriting();
    return true;
  }

  // Copies the rest of the input.
  bool CopyRest() {
    std::vector<unsigned char> buffer(kChunk);
    while (std::size_t got = Read(buffer.data(), buffer.size())) {
      if (!Write(buffer.data(), got)) return false;
    }
    return status_.ok;
  }

  StageStatus Finish() {
    if (status_.ok) {
      std::FILE* out = out_;
      out_ = nullptr;
      errno = 0;
      if (isResult_) {
        if (!result_.commit()) FailWriting();
      } else if (!platform::close_checked(out)) {
        FailWriting();
        unlink(outName_);
      }
    }
    return status_;
  }

  bool ok() const { return status_.ok; }

  // Gives up with nothing failed: the output goes with the stage.
  StageStatus Abandon() const {
    StageStatus status = status_;
    status.ok = false;
    return status;
  }

 private:
  bool Fail(bool writing, const char* name) {
    if (status_.ok) {
      status_.ok = false;
      status_.writing = writing;
      status_.file = name;
      status_.error = errno ? errno : EIO;
    }
    return false;
  }
  bool FailReading() { return Fail(false, inName_); }
  bool FailWriting() { return Fail(true, outName_); }

  const char* inName_;
  const char* outName_;
  bool isResult_;
  std::FILE* given_;
  platform::ResultFile result_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  StageStatus status_;
};

// addend is added to every byte at an odd offset of the whole file. With a
// bound, the stream written is followed and refused once it would restore to
// more than `most` bytes.
StageStatus CopyScrambled(const char* inName, const char* outName, unsigned char addend,
                          bool result, plica::RestoredBound* bound = nullptr, uint64_t most = 0,
                          std::FILE* in = nullptr) {
  Stage stage(inName, outName, result, in);
  if (!stage.Open()) return stage.Finish();
  std::vector<unsigned char> buffer(kChunk);
  unsigned long long offset = 0;
  while (std::size_t got = stage.Read(buffer.data(), buffer.size())) {
    for (std::size_t i = (offset & 1) ? 0 : 1; i < got; i += 2) {
      buffer[i] = static_cast<unsigned char>(buffer[i] + addend);
    }
    offset += got;
    if (bound != nullptr) {
      bound->feed(buffer.data(), got);
      if (bound->most() > most) {
        StageStatus refused = stage.Abandon();
        refused.tooLarge = true;
        return refused;
      }
    }
    if (!stage.Write(buffer.data(), got)) break;
  }
  return stage.Finish();
}

}  // namespace

StageStatus BuildPayload(const char* bmpName, const char* payloadName) {
  Stage stage(bmpName, payloadName);
  if (!stage.Open()) return stage.Finish();
  const unsigned char version = static_cast<unsigned char>(iVersion & 0xFF);
  bool ok = stage.Write(&version, 1);
  if (ok && iVersion == 89) {
    // The comment ends at its first zero byte and never runs past the bound
    // the reader keeps.
    std::size_t length = std::strlen(szComments.c_str());
    if (length > kMaxComment) length = kMaxComment;
    const unsigned char zero = 0;
    ok = stage.Write(reinterpret_cast<const unsigned char*>(szComments.data()), length) &&
         stage.Write(&zero, 1);
  }
  if (ok) stage.CopyRest();
  return stage.Finish();
}

StageStatus SplitPayload(const char* payloadName, const char* bmpName) {
  Stage stage(payloadName, bmpName);
  if (!stage.Open()) return stage.Finish();
  const int version = stage.ReadByte();
  iVersion = static_cast<int16_t>(version == EOF ? -1 : version);
  if (iVersion == 89) {
    szComments.clear();
    while (szComments.size() < kCommentReadBound) {
      const int c = stage.ReadByte();
      if (c == EOF || c == 0) break;
      szComments.push_back(static_cast<char>(c));
    }
  }
  if (stage.ok()) stage.CopyRest();
  return stage.Finish();
}

StageStatus Scramble(const char* inName, const char* outName) {
  return CopyScrambled(inName, outName, kScrambleAddend, true);
}

StageStatus Descramble(const char* inName, const char* outName) {
  return CopyScrambled(inName, outName, static_cast<unsigned char>(256 - kScrambleAddend), false);
}

StageStatus Descramble(const char* inName, const char* outName, uint64_t most) {
  return Descramble(nullptr, inName, outName, most);
}

StageStatus Descramble(std::FILE* in, const char* inName, const char* outName, uint64_t most) {
  plica::RestoredBound bound;
  return CopyScrambled(inName, outName, static_cast<unsigned char>(256 - kScrambleAddend), false,
                       &bound, most, in);
}

uint64_t PayloadLimit() { return 1 + kCommentReadBound + 1 + BmpSizeLimit(); }
