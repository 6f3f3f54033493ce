// Descrambles the input as a packed file, splits the result as a payload, and
// checks that both stages keep every byte where the format puts it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brevia/payload.h"
#include "brevia/state.h"
#include "tests/support/files.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packed = ScratchFile("packed", data, size);
  const std::string stream = ScratchDir() / "stream", bmp = ScratchDir() / "bmp",
                    again = ScratchDir() / "again";
  const std::string input(reinterpret_cast<const char*>(data), size);
  Check(Descramble(packed.c_str(), stream.c_str()).ok);
  const std::string payload = ReadFile(stream);
  Check(payload.size() == input.size());
  Check(Scramble(stream.c_str(), again.c_str()).ok);
  Check(ReadFile(again) == input);

  szComments = "before";
  Check(SplitPayload(stream.c_str(), bmp.c_str()).ok);
  const std::string body = ReadFile(bmp);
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
