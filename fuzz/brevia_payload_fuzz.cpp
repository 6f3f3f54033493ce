// Descrambles the input as a packed file, splits the result as a payload, and
// checks that both stages keep every byte where the format puts it. The
// bounded descramble, with a bound taken from the input's last bytes, must
// refuse exactly the streams whose RestoredBound lies above it, leave nothing
// behind when it refuses, and otherwise write what the unbounded one writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brevia/payload.h"
#include "brevia/state.h"
#include "plica/framing.h"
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

  plica::RestoredBound bound;
  bound.feed(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  // Near the stream's own bound (a block below it, one byte either side, or
  // on it), so that both answers come up often.
  static constexpr int64_t kShift[4] = {-63000, -1, 0, 1};
  const int64_t shifted =
      static_cast<int64_t>(bound.most()) + kShift[size ? data[size - 1] % 4 : 2];
  const uint64_t most = shifted < 0 ? 0 : static_cast<uint64_t>(shifted);
  const std::string bounded = ScratchDir() / "bounded";
  std::remove(bounded.c_str());
  const StageStatus status = Descramble(packed.c_str(), bounded.c_str(), most);
  Check(status.tooLarge == (bound.most() > most));
  Check(status.ok == !status.tooLarge);
  Check(status.ok ? ReadFile(bounded) == payload : !FileExists(bounded));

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
