#!/usr/bin/env bash
# The whole test matrix in one command: installs what is missing, then builds
# and tests a Release build (gcc), lints the manual pages, builds the Debian
# package from debian/ and checks it with lintian and a run, and builds and tests a sanitizer build
# (clang, ASan + UBSan) that also runs every fuzz target for a short time;
# last, plica's tests (plica is the one multi-threaded program) under
# ThreadSanitizer, building only what they need.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_missing.sh cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libgif-dev zlib1g-dev liblzma-dev \
  mandoc dpkg-dev file build-essential debhelper lintian python3 git

jobs=$(nproc)

echo "== Formatting (clang-format) =="
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== Release build (g++) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVIA_BUILD_BENCH=ON \
  -DBREVIA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log
# Without the corpus its tests skip: say so, and which, rather than pass
# quietly with fewer tests.
corpus=$(sed -n 's/^BREVIA_CORPUS_DIR:PATH=//p' build/CMakeCache.txt)
if [ ! -d "$corpus" ]; then
  echo "== NOTE: no GIF corpus at $corpus: the tests that read it skipped; all that skipped: =="
  grep -o '[a-z]*\.[A-Za-z0-9_/]*\.[A-Za-z0-9_/]* \.*\*\*\*Skipped' build/ctest.log |
    sed 's/ \.*\*\*\*Skipped//' || echo "  (none found in build/ctest.log)"
fi

echo "== Manual pages (mandoc -Tlint) =="
mandoc -Tlint man/*.1

echo "== Debian package (dpkg-buildpackage, lintian, unpacked with dpkg-deb -x) =="
bash scripts/check_package.sh build

echo "== ASan + UBSan build with fuzz targets (clang) =="
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVIA_SANITIZE=ON -DBREVIA_BUILD_FUZZ=ON -DBREVIA_WERROR=ON
cmake --build build-san -j "$jobs"
ctest --test-dir build-san --output-on-failure -j "$jobs"

echo "== ThreadSanitizer build of plica and its tests (clang) =="
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBREVIA_SANITIZE_THREAD=ON -DBREVIA_WERROR=ON
cmake --build build-tsan -j "$jobs" --target plica_tests
# halt_on_error: a race ends plica at once with TSan's status, which the tests see.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L plica
echo "all tests passed"
