/*
 * Puts copies of the two built programs into temporary directories, runs brevia there and judges
 * what it leaves behind. The installed pair is made once per process and shared, while a fixture
 * that needs another plica gets its own copy of brevia with a shell script beside it. Packed files
 * and payloads can also be made in this process by calling brevia's conversion functions directly.
 * Restored images are compared field by field, and the comparison returns a text that is empty on
 * success and otherwise names the first difference.
 */
#include "program_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "brevia/convert.h"
#include "brevia/payload.h"

namespace {

void CopyExecutable(const std::string& from, const std::string& to) {
  // Overwriting lets a test call UseStandIn again in the same directory, after the fixture's SetUp
  // has already done so.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

}  // namespace

const Installation& Installed() {
  // Filled on the first call and kept for the whole process, so the returned reference and its
  // paths stay usable across tests.
  static std::unique_ptr<TempDir> dir;
  static Installation installation;
  if (!dir) {
    dir = std::make_unique<TempDir>();
    chmod(dir->path().c_str(), 0755);
    installation.brevia = *dir / "brevia";
    installation.plica = *dir / "plica";
    CopyExecutable(BREVIA_PATH, installation.brevia);
    CopyExecutable(PLICA_PATH, installation.plica);
  }
  return installation;
}

std::string InstallBreviaOnly(const std::string& dir) {
  const std::string path = dir + "/brevia";
  CopyExecutable(Installed().brevia, path);
  return path;
}

void WriteScriptPlica(const std::string& dir, const std::string& body) {
  const std::string path = dir + "/plica";
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

// The script refuses any first argument but the access word, then copies its third argument to its
// fourth. The results file has a relative name, so it lands in the directory the run works in.
const std::string kCopyingPlica = std::string("[ \"$1\" = ") + BREVIA_ACCESS_WORD +
                                  " ] || exit 1\n"
                                  "if cp -- \"$3\" \"$4\"; then echo 0 > " +
                                  kResultsFile + "; else echo 3 > " + kResultsFile + "; fi";

ProgramTest::ProgramTest() {
  // Open to all, so that runs as nobody can work in them.
  chmod(bin_.path().c_str(), 0755);
  chmod(work_.path().c_str(), 0755);
  run_.program = Installed().brevia;
  run_.cwd = work_.path();
}

// Changes only run_.program; the working directory and any limits already set on run_ stay.
void ProgramTest::UseStandIn(const std::string& plica_script) {
  run_.program = InstallBreviaOnly(bin_.path());
  WriteScriptPlica(bin_.path(), plica_script);
}

Outcome ProgramTest::Brevia(std::vector<std::string> args, std::string input) {
  // Works on a copy, so the arguments and input of one call don't leak into the next, while
  // settings made on run_ still apply.
  ChildCommand run = run_;
  run.args = std::move(args);
  run.input = std::move(input);
  return RunPiped(run);
}

GifRecipe SmoothGif(int width, int height) {
  return {.width = width, .height = height, .globalBits = 4, .pattern = GifPattern::kBands};
}

void ProgramTest::Gif(const std::string& name, const GifRecipe& recipe) {
  ASSERT_TRUE(WriteGif(work_ / name, recipe)) << name;
}

void ProgramTest::ExpectNoWorkingFiles(const std::string& dir) {
  const std::string in = dir.empty() ? work_.path() : dir;
  for (const char* name : kWorkingFiles) EXPECT_FALSE(FileExists(in + "/" + name)) << name;
}

std::string ProgramTest::AfterBanner(const Outcome& o) {
  return o.out.substr(o.out.find("\n\n\n\r") + 4);
}

std::string Sgr(int colour) {
  // Swaps bits 0 and 2, because ANSI counts red as 1 and blue as 4. Colour 4 gives order 1 and
  // code 31, red; colour 14 gives order 3 and, with bit 3 set, code 93. Bit 7 selects blinking
  // (5), else blinking off (25).
  const int order = ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
  return "\x1b[" + std::to_string((colour & 128) ? 5 : 25) + ";" +
         std::to_string(((colour & 8) ? 90 : 30) + order) + "m";
}

namespace {

// Runs body with dir as the current directory.
template <typename Body>
bool InDirectory(const std::string& dir, Body body) {
  // The current directory belongs to the whole process, so it is restored even when body fails. If
  // dir can't be entered, body never runs.
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return false;
  const bool ok = body();
  return chdir(here) == 0 && ok;
}

const char kPayloadTemp[] = "payload.tmp";

}  // namespace

bool MakeCopiedPacked(const std::string& dir, const std::string& gif, const std::string& brv) {
  return InDirectory(dir, [&] {
    // Each step reads what the one before wrote, so a failure skips the rest. Both intermediates
    // are removed either way, or a later ExpectNoWorkingFiles could trip over them.
    const bool ok = ConvertGifToUno(gif.c_str()) == 0 && BuildPayload(kBmpTemp, kPayloadTemp).ok &&
                    Scramble(kPayloadTemp, brv.c_str()).ok;
    unlink(kBmpTemp);
    unlink(kPayloadTemp);
    return ok;
  });
}

std::string PayloadOf(const std::string& dir, const std::string& gif) {
  std::string payload;
  InDirectory(dir, [&] {
    const bool ok = ConvertGifToUno(gif.c_str()) == 0 && BuildPayload(kBmpTemp, kPayloadTemp).ok;
    // Must be read before the unlink below; after a failure the result stays empty.
    if (ok) payload = ReadFile(kPayloadTemp);
    unlink(kBmpTemp);
    unlink(kPayloadTemp);
    return ok;
  });
  return payload;
}

std::string RestoresExactly(const std::string& brv, const std::string& gif) {
  if (!FileExists(brv)) return "no " + brv;
  TempDir scratch;
  std::filesystem::copy_file(brv, scratch / "check.brv");
  ChildCommand run;
  run.program = Installed().brevia;
  run.cwd = scratch.path();
  run.args = {"check.brv"};
  const Outcome outcome = RunPiped(run);
  if (outcome.status != 0 || outcome.out.find("100.00 %") == std::string::npos)
    return "not restored (status " + std::to_string(outcome.status) + "): " + outcome.out +
           outcome.err;
  return CompareRestored(ReadFirstImage(gif), ReadFirstImage(scratch / "check.gif"));
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename());
  return names;
}

std::string CompareRestored(const FirstImage& original, const FirstImage& restored) {
  if (!original.ok) return "original not readable";
  if (!restored.ok) return "restored not readable";
  // Version 89 must be kept; any other original version has to come back as 87.
  if (restored.version != (original.version == 89 ? 89 : 87))
    return "version " + std::to_string(restored.version);
  if (restored.width != original.width || restored.height != original.height) return "size";
  if (restored.images != 1 || restored.interlaced || restored.left || restored.top) return "layout";
  if (restored.pixels != original.pixels) return "pixels";
  if (restored.palette.size() != 256)
    return "palette size " + std::to_string(restored.palette.size());
  for (size_t i = 0; i < restored.palette.size(); ++i) {
    // A GIF without a colour table is read as the grey ramp.
    const uint8_t grey = static_cast<uint8_t>(i);
    // With a 16-entry table, entries 16 to 255 must be black; with no table, entry 200 must be
    // (200, 200, 200).
    const Rgb want = original.palette.empty()      ? Rgb{grey, grey, grey}
                     : i < original.palette.size() ? original.palette[i]
                                                   : Rgb{0, 0, 0};
    if (restored.palette[i] != want) return "palette entry " + std::to_string(i);
  }
  // What the conversion captures: at most 9999 bytes, up to a zero byte.
  const std::string comment = original.comment.value_or("");
  std::string want_comment = original.version == 89 ? comment.substr(0, kMaxComment) : "";
  // Without a zero byte, find gives npos and the whole text is kept.
  want_comment = want_comment.substr(0, want_comment.find('\0'));
  const std::string got = restored.comment.value_or("");
  if (got != want_comment) {
    return "comment '" + got.substr(0, 40) + "' instead of '" + want_comment.substr(0, 40) + "'";
  }
  return "";
}
