// Descrambles the input as a packed file, splits the result as a payload, and
// checks that both stages keep every byte where the format puts it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload.h"
#include "state.h"

namespace {

// One scratch directory for the whole run, removed when the process ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/brevia-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = name;
  }
  ~ScratchDir() {
    for (const char* file : {"/packed", "/stream", "/bmp", "/again"}) unlink((path + file).c_str());
    rmdir(path.c_str());
  }
};

const std::string& Dir() {
  static ScratchDir dir;
  return dir.path;
}

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, f)) bytes.append(buffer, got);
    std::fclose(f);
  }
  return bytes;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packed = Dir() + "/packed", stream = Dir() + "/stream", bmp = Dir() + "/bmp",
                    again = Dir() + "/again";
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen(packed.c_str(), "wb")) {
    Check(std::fwrite(input.data(), 1, input.size(), f) == input.size());
    std::fclose(f);
  }
  Check(Descramble(packed.c_str(), stream.c_str()).ok);
  const std::string payload = Slurp(stream);
  Check(payload.size() == input.size());
  Check(Scramble(stream.c_str(), again.c_str()).ok);
  Check(Slurp(again) == input);

  szComments = "before";
  Check(SplitPayload(stream.c_str(), bmp.c_str()).ok);
  const std::string body = Slurp(bmp);
  size_t consumed = 0;
  if (payload.empty()) {
    Check(iVersion == -1);
  } else {
    Check(iVersion == static_cast<unsigned char>(payload[0]));
    consumed = 1;
    if (iVersion == 89) {
      Check(szComments.size() <= kCommentReadBound);
      Check(payload.compare(1, szComments.size(), szComments) == 0);
      Check(szComments.find('\0') == std::string::npos);
      consumed += szComments.size();
      // The zero byte that ends the comment is read, unless the bound came first.
      if (szComments.size() < kCommentReadBound && consumed < payload.size()) ++consumed;
    } else {
      Check(szComments == "before");
    }
  }
  Check(body == payload.substr(consumed));
  return 0;
}
