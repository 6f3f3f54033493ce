// The two conversions on photographs of 1024x768 pixels, against giflib doing
// the same round trip its own way in the same run: DGifSlurp of the GIF, then
// EGifSpew of its first image.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <filesystem>
#include <string>

#include "brevia/convert.h"
#include "brevia/state.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const char* const kPhotos[] = {
    "classic-scooter-1024x768-216c-websafe-89a-nogce.gif",
    "classic-dandelion-1024x768-256c-fs-il-89a-comment.gif",
};

// Every benchmark works in one scratch directory, as brevia does in the
// current directory.
struct Scratch {
  Scratch() { fs::current_path(dir.path()); }
  ~Scratch() { fs::current_path("/"); }
  TempDir dir;
};

std::string photo(benchmark::State& state) {
  static Scratch scratch;
  fs::path p = fs::path(BREVIA_CORPUS_DIR) / kPhotos[state.range(0)];
  if (!fs::exists(p)) state.SkipWithError("photo not in the corpus folder");
  state.SetLabel(kPhotos[state.range(0)]);
  return p.string();
}

void BM_ConvertGifToUno(benchmark::State& state) {
  std::string gif = photo(state);
  for (auto _ : state)
    if (ConvertGifToUno(gif.c_str()) != 0) state.SkipWithError("ConvertGifToUno failed");
}

void BM_ConvertUnoToGif(benchmark::State& state) {
  std::string gif = photo(state);
  if (ConvertGifToUno(gif.c_str()) != 0) state.SkipWithError("ConvertGifToUno failed");
  for (auto _ : state)
    if (ConvertUnoToGif("restored.gif") != 0) state.SkipWithError("ConvertUnoToGif failed");
}

void BM_BothConversions(benchmark::State& state) {
  std::string gif = photo(state);
  for (auto _ : state)
    if (ConvertGifToUno(gif.c_str()) != 0 || ConvertUnoToGif("restored.gif") != 0)
      state.SkipWithError("conversion failed");
}

// The baseline: giflib reads the whole GIF and writes its first image.
void BM_GiflibSlurpSpew(benchmark::State& state) {
  std::string gif = photo(state);
  for (auto _ : state) {
    int error = 0;
    GifFileType* in = DGifOpenFileName(gif.c_str(), &error);
    if (in == nullptr || DGifSlurp(in) != GIF_OK) {
      state.SkipWithError("DGifSlurp failed");
      break;
    }
    GifFileType* out = EGifOpenFileName("baseline.gif", false, &error);
    out->SWidth = in->SWidth;
    out->SHeight = in->SHeight;
    out->SColorResolution = in->SColorResolution;
    out->SBackGroundColor = in->SBackGroundColor;
    out->SColorMap = in->SColorMap
                         ? GifMakeMapObject(in->SColorMap->ColorCount, in->SColorMap->Colors)
                         : nullptr;
    GifMakeSavedImage(out, &in->SavedImages[0]);
    if (EGifSpew(out) != GIF_OK) state.SkipWithError("EGifSpew failed");
    DGifCloseFile(in, &error);
  }
}

}  // namespace

BENCHMARK(BM_ConvertGifToUno)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUnoToGif)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothConversions)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibSlurpSpew)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
