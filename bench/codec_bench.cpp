// Block codec against zlib, xz (and zstd when built with it), on the same data
// in the compressor program's 63000-byte blocks, in one run:
//   photo   an uncompressed 8-bit BMP laid out from a GIF photograph
//   photos  the BMPs of every photograph of the corpus (classic-*.gif), one
//           after the other
//   text    English-like text made here
//   random  random bytes
//   and every file named on the command line.
//
// Usage: codec_bench [benchmark flags] [--photo=<gif>] [--photos=<dir>] [file...]
// Every row of the codec's encoder table (codec/encoders.h) is run, as
// cx_compress/<row>, and every level's blocks decompressed. Speeds are in
// bytes of uncompressed data per second; `ratio` is input size over
// compressed size and `bytes` the compressed size (a block that does not
// shrink counts at its own size). After the table, the speeds of level 3 and
// of its decompression are given as ratios to deflate level 6 and to
// inflate, and CX_COMPRESS_BEST's size and speed at each effort as ratios to
// level 3's (medians with --benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>
#ifdef BREVIA_BENCH_ZSTD
#include <zstd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/cx.h"
#include "codec/encoders.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kBlock = 63000;
constexpr uint16_t kWorkSize = 63000;
constexpr size_t kMadeSize = 10 * kBlock;

struct Input {
  std::string name;
  Bytes data;
};

// ---- inputs ----

// Sentences from a vocabulary of a few hundred made-up words whose use falls
// off with rank, as in natural language, with capitals, commas and line breaks.
Bytes make_text(size_t n) {
  std::mt19937 rng(20261222);
  const char* syllables[] = {"th", "e",  "an", "re", "on", "at", "en", "nd", "ti",
                             "es", "or", "te", "of", "ed", "is", "it", "al", "ar",
                             "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io",
                             "le", "ve", "co", "me", "de", "hi", "ri", "ro", "ic"};
  std::vector<std::string> words;
  for (int k = 0; k < 600; ++k) {
    std::string w;
    for (unsigned s = 1 + rng() % 3; s; --s) w += syllables[rng() % 36];
    words.push_back(w);
  }
  for (const char* common : {"the", "of", "and", "a", "to", "in", "is", "that", "it", "was"})
    words.insert(words.begin(), common);
  // Zipf-like: pick rank r with weight 1 / (r + 1).
  std::vector<double> weights(words.size());
  for (size_t r = 0; r < words.size(); ++r) weights[r] = 1.0 / double(r + 1);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  Bytes out;
  size_t line = 0;
  while (out.size() < n) {
    unsigned length = 4 + rng() % 14;
    for (unsigned k = 0; k < length; ++k) {
      std::string w = words[pick(rng)];
      if (k == 0) w[0] = char(w[0] - 32);
      out.insert(out.end(), w.begin(), w.end());
      line += w.size() + 1;
      bool last = k + 1 == length;
      if (last)
        out.push_back('.');
      else if (rng() % 11 == 0)
        out.push_back(',');
      if (line > 68)
        out.push_back('\n'), line = 0;
      else
        out.push_back(' ');
    }
  }
  out.resize(n);
  return out;
}

Bytes make_random(size_t n) {
  std::mt19937_64 rng(42);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng() >> 56);
  return out;
}

// ---- codecs, block by block ----

struct Work {
  std::vector<uint16_t> words = std::vector<uint16_t>(kWorkSize / 2);
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
};

struct Blocks {
  std::vector<Bytes> packed;  // per block; empty when the block is stored as it is
  size_t total = 0;           // compressed bytes, stored blocks counted at their size
};

template <typename F>
void for_each_block(const Bytes& data, F&& f) {
  for (size_t at = 0; at < data.size(); at += kBlock) {
    size_t n = std::min<size_t>(kBlock, data.size() - at);
    f(data.data() + at, static_cast<uint16_t>(n));
  }
}

Blocks cx_pack(const Bytes& data, uint16_t level) {
  Blocks b;
  Bytes dest(kBlock + 300);
  Work work;
  for_each_block(data, [&](const uint8_t* src, uint16_t n) {
    uint16_t r = CX_COMPRESS(level, dest.data(), kBlock, src, n, work.data(), kWorkSize);
    if (r < n)
      b.packed.emplace_back(dest.begin(), dest.begin() + r), b.total += r;
    else
      b.packed.emplace_back(), b.total += n;
  });
  return b;
}

void set_common(benchmark::State& state, const Bytes& data, size_t packed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(data.size()) / double(packed);
  state.counters["bytes"] = double(packed);
}

// xz -9 on each block by itself: the .xz container of one LZMA2 block, no check.
void bm_xz(benchmark::State& state, const Bytes* data, uint32_t preset) {
  Bytes dest(lzma_stream_buffer_bound(kBlock));
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
      size_t at = 0;
      if (lzma_easy_buffer_encode(preset, LZMA_CHECK_NONE, nullptr, src, n, dest.data(), &at,
                                  dest.size()) != LZMA_OK)
        state.SkipWithError("lzma_easy_buffer_encode failed");
      packed += std::min<size_t>(at, n);
      benchmark::DoNotOptimize(dest.data());
    });
  }
  set_common(state, *data, packed);
}

// One row of the encoder table, with its own work area (CX_COMPRESS_BEST's is
// larger than 64 KB and 8-byte aligned).
void bm_cx_compress(benchmark::State& state, const Bytes* data, const CxEncoder* row) {
  Bytes dest(kBlock + 300);
  std::vector<uint64_t> work((row->work_size + 7) / 8);
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
      uint16_t r = cx_encode(*row, dest.data(), kBlock, src, n,
                             reinterpret_cast<uint8_t*>(work.data()), row->work_size);
      if (cx_is_error(r)) state.SkipWithError("the encoder failed");
      packed += r;
      benchmark::DoNotOptimize(dest.data());
    });
  }
  set_common(state, *data, packed);
}

void bm_cx_decompress(benchmark::State& state, const Bytes* data, uint16_t level) {
  const Blocks blocks = cx_pack(*data, level);
  Bytes out(kBlock);
  Work work;
  for (auto _ : state) {
    size_t at = 0;
    for (const Bytes& p : blocks.packed) {
      size_t n = std::min<size_t>(kBlock, data->size() - at);
      if (p.empty()) {
        std::memcpy(out.data(), data->data() + at, n);  // stored block
      } else {
        uint16_t r =
            CX_DECOMPRESS(out.data(), kBlock, p.data(), uint16_t(p.size()), work.data(), kWorkSize);
        if (r != n || std::memcmp(out.data(), data->data() + at, n) != 0) {
          state.SkipWithError("CX_DECOMPRESS gave other bytes");
          return;
        }
      }
      benchmark::DoNotOptimize(out.data());
      at += n;
    }
  }
  set_common(state, *data, blocks.total);
}

struct Deflater {
  z_stream z{};
  explicit Deflater(int level) { deflateInit(&z, level); }
  ~Deflater() { deflateEnd(&z); }
  size_t pack(const uint8_t* src, uint16_t n, Bytes& dest) {
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = n;
    z.next_out = dest.data();
    z.avail_out = uInt(dest.size());
    deflate(&z, Z_FINISH);
    return dest.size() - z.avail_out;
  }
};

void bm_deflate(benchmark::State& state, const Bytes* data, int level) {
  Deflater d(level);
  Bytes dest(compressBound(kBlock));
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
      packed += std::min<size_t>(d.pack(src, n, dest), n);
      benchmark::DoNotOptimize(dest.data());
    });
  }
  set_common(state, *data, packed);
}

void bm_inflate(benchmark::State& state, const Bytes* data, int level) {
  Deflater d(level);
  std::vector<Bytes> packed;
  size_t total = 0;
  Bytes dest(compressBound(kBlock));
  for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
    size_t m = d.pack(src, n, dest);
    packed.emplace_back(dest.begin(), dest.begin() + m);
    total += std::min<size_t>(m, n);
  });
  z_stream z{};
  inflateInit(&z);
  Bytes out(kBlock);
  for (auto _ : state) {
    for (const Bytes& p : packed) {
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(p.data());
      z.avail_in = uInt(p.size());
      z.next_out = out.data();
      z.avail_out = kBlock;
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
        state.SkipWithError("inflate failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  inflateEnd(&z);
  set_common(state, *data, total);
}

#ifdef BREVIA_BENCH_ZSTD
void bm_zstd(benchmark::State& state, const Bytes* data, int level) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes dest(ZSTD_compressBound(kBlock));
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
      size_t m = ZSTD_compressCCtx(cctx, dest.data(), dest.size(), src, n, level);
      packed += std::min<size_t>(m, n);
      benchmark::DoNotOptimize(dest.data());
    });
  }
  ZSTD_freeCCtx(cctx);
  set_common(state, *data, packed);
}

void bm_unzstd(benchmark::State& state, const Bytes* data, int level) {
  std::vector<Bytes> packed;
  size_t total = 0;
  Bytes dest(ZSTD_compressBound(kBlock));
  for_each_block(*data, [&](const uint8_t* src, uint16_t n) {
    size_t m = ZSTD_compress(dest.data(), dest.size(), src, n, level);
    packed.emplace_back(dest.begin(), dest.begin() + m);
    total += std::min<size_t>(m, n);
  });
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  Bytes out(kBlock);
  for (auto _ : state) {
    for (const Bytes& p : packed) {
      size_t r = ZSTD_decompressDCtx(dctx, out.data(), out.size(), p.data(), p.size());
      if (ZSTD_isError(r)) {
        state.SkipWithError("zstd failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  ZSTD_freeDCtx(dctx);
  set_common(state, *data, total);
}
#endif

// Console output as usual, plus the speeds kept for the summary: the median
// when the run has repetitions, else the one measurement.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> speed, size;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (r.error_occurred || it == r.counters.end()) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median" : !median_.count(name)) {
        speed[name] = it->second.value;
        if (auto b = r.counters.find("bytes"); b != r.counters.end()) size[name] = b->second.value;
      }
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") median_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string photo = BREVIA_CORPUS_DIR "/classic-bridge-640x480-256c-fs-87a.gif";
  std::string photos = BREVIA_CORPUS_DIR;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg.rfind("--photo=", 0) == 0)
      photo = arg.substr(8);
    else if (arg.rfind("--photos=", 0) == 0)
      photos = arg.substr(9);
    else
      files.push_back(arg);
  }

  std::vector<Input> inputs;
  const std::string bmp = BmpFromGif(photo);
  if (!bmp.empty()) {
    inputs.push_back({"photo", Bytes(bmp.begin(), bmp.end())});
  } else {
    std::fprintf(stderr, "codec_bench: cannot read the photograph %s; going on without it\n",
                 photo.c_str());
  }
  {
    std::vector<std::string> gifs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(photos, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("classic-", 0) == 0 && entry.path().extension() == ".gif")
        gifs.push_back(entry.path().string());
    }
    std::sort(gifs.begin(), gifs.end());
    Input all{"photos", {}};
    for (const std::string& gif : gifs) {
      const std::string b = BmpFromGif(gif);
      all.data.insert(all.data.end(), b.begin(), b.end());
    }
    if (!all.data.empty())
      inputs.push_back(std::move(all));
    else
      std::fprintf(stderr, "codec_bench: no photographs in %s; going on without them\n",
                   photos.c_str());
  }
  inputs.push_back({"text", make_text(kMadeSize)});
  inputs.push_back({"random", make_random(kMadeSize)});
  for (const std::string& f : files) {
    Input in{std::filesystem::path(f).filename().string(), ReadBytes(f)};
    if (in.data.empty()) {
      std::fprintf(stderr, "codec_bench: cannot read %s\n", f.c_str());
      return 1;
    }
    inputs.push_back(std::move(in));
  }

  for (const Input& in : inputs) {
    const Bytes* d = &in.data;
    const std::string p = in.name + "/";
    for (const CxEncoder& row : kCxEncoders)
      benchmark::RegisterBenchmark((p + "cx_compress/" + row.name).c_str(), bm_cx_compress, d,
                                   &row);
    for (const CxEncoder& row : kCxEncoders)
      if (row.entry == CxEntry::compress)
        benchmark::RegisterBenchmark((p + "cx_decompress/" + row.name).c_str(), bm_cx_decompress, d,
                                     row.argument);
    for (int level : {6, 9})
      benchmark::RegisterBenchmark((p + "deflate/" + std::to_string(level)).c_str(), bm_deflate, d,
                                   level);
    benchmark::RegisterBenchmark((p + "inflate/6").c_str(), bm_inflate, d, 6);
    benchmark::RegisterBenchmark((p + "xz/9").c_str(), bm_xz, d, 9u);
#ifdef BREVIA_BENCH_ZSTD
    benchmark::RegisterBenchmark((p + "zstd/3").c_str(), bm_zstd, d, 3);
    benchmark::RegisterBenchmark((p + "unzstd/3").c_str(), bm_unzstd, d, 3);
#endif
  }
  for (const Input& in : inputs)
    std::fprintf(stderr, "input %s: %zu bytes\n", in.name.c_str(), in.data.size());

  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Targets, as ratios within this run.
  auto ratio = [&](const std::string& a, const std::string& b) {
    auto x = reporter.speed.find(a), y = reporter.speed.find(b);
    if (x == reporter.speed.end() || y == reporter.speed.end() || y->second <= 0) return;
    std::printf("%-28s / %-20s = %.2f\n", a.c_str(), b.c_str(), x->second / y->second);
  };
  for (const Input& in : inputs) {
    ratio(in.name + "/cx_compress/level3", in.name + "/deflate/6");
    ratio(in.name + "/cx_decompress/level3", in.name + "/inflate/6");
  }
  // CX_COMPRESS_BEST against level 3: its size as a share of level 3's, and
  // level 3's speed as a multiple of its own (the targets are at most 0.95
  // and 4 for the fast effort, 0.93 and 9 for the strong one, on photos).
  for (const Input& in : inputs) {
    const std::string level3 = in.name + "/cx_compress/level3";
    for (const CxEncoder& row : kCxEncoders) {
      if (row.entry != CxEntry::compress_best) continue;
      const std::string best = in.name + "/cx_compress/" + row.name;
      if (!reporter.size.count(best) || !reporter.size.count(level3) || !reporter.speed[best])
        continue;
      std::printf("%-28s : size %.4f of level 3's, level 3 %.2f times as fast\n", best.c_str(),
                  reporter.size[best] / reporter.size[level3],
                  reporter.speed[level3] / reporter.speed[best]);
    }
  }
  return 0;
}
