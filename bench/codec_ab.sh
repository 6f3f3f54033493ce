#!/usr/bin/env bash
# A codec change against the code it replaces, in one program and one run
# (bench/codec_ab.cpp): the codec of the working tree and that of a git
# revision, both compiled here with the same flags, the revision's with its
# symbols prefixed; every block of the payload must come out the same at the
# level asked for, and then both are timed, with deflate -6 (and
# decompressing those blocks, with inflate), in interleaved rounds. The
# program runs twice, the two builds swapping places (which one keeps the
# plain names), since code layout alone moves the figures by a few per cent;
# the change's effect is what both runs agree on.
#
#   bench/codec_ab.sh [revision] [build dir] [file...]
#
# revision defaults to main, the level to 3 (BREVIA_BENCH_LEVEL), the rounds to
# 11 (BREVIA_BENCH_RUNS); without files the payload is the first image of every
# corpus GIF as a BMP (plica_payload, from the build dir).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-main}
build=$(realpath "${2:-$root/build}")
shift $(($# > 2 ? 2 : $#))
level=${BREVIA_BENCH_LEVEL:-3}
runs=${BREVIA_BENCH_RUNS:-11}

bash "$root/scripts/install_missing.sh" g++ binutils zlib1g-dev
work=$(mktemp -d "${TMPDIR:-/tmp}/brevia-codec-ab.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=("$@")
if ((${#files[@]} == 0)); then
  cmake --build "$build" --target plica_payload >/dev/null
  "$build/bench/plica_payload" "${BREVIA_CORPUS_DIR:-$root/../shared/corpus}" "$work/payload.bmp" \
    >/dev/null
  files=("$work/payload.bmp")
fi

source "$root/bench/ab_programs.sh"
ab_programs "$root" "$revision" "$work" "$root/bench/codec_ab.cpp" -- -lz

echo "== the working tree plain, $revision prefixed"
"$work/tree-plain" "$level" "$runs" "${files[@]}"
echo "== $revision plain, the working tree prefixed"
"$work/revision-plain" "$level" "$runs" "${files[@]}"
