#!/usr/bin/env bash
# Builds brevia and plica (Release), installs them into a scratch prefix
# (plica in libexec/brevia), and lets brevia pack the sample GIFs and restore
# them again in a scratch directory, showing brevia's own output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install_missing.sh cmake ninja-build g++ libgif-dev

build=$root/build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVIA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix "$build/install" >/dev/null
brevia=$build/install/bin/brevia
for program in "$brevia" "$build/install/libexec/brevia/plica"; do
  [ -x "$program" ] || { echo "demo: $program was not installed" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-demo.XXXXXX")
mkdir "$scratch/originals"
cp "$build"/samples/*.gif "$scratch/originals/"
cd "$scratch"
# One run does both: the second pattern is searched after the first is done,
# so it finds the packed files the first one wrote here.
status=0
"$brevia" 'originals/*.gif' '*.brv' </dev/null || status=$?
echo
echo
echo "== That was: brevia 'originals/*.gif' '*.brv' in $scratch"
echo "   It packed the samples into packed files here, then restored those."
echo "   brevia ended with status $status. The files:"
ls -l originals/*.gif ./*.brv ./*.gif 2>/dev/null || true
