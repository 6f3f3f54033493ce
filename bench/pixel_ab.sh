#!/usr/bin/env bash
# A change to method 3 against the code it replaces, in one program and one
# run (bench/pixel_ab.cpp): the codec of the working tree and that of a git
# revision, both compiled here with the same flags, the revision's with its
# symbols prefixed; every block must come out the same in the profile asked
# for, and then both are timed block by block in turn. The program runs
# twice, the two builds swapping places (which one keeps the plain names),
# since code layout alone moves the figures by up to a tenth; the change's
# effect is what both runs agree on.
#
#   bench/pixel_ab.sh [revision] [build dir] [payload file...]
#
# revision defaults to main, the profile to 1 (BREVIA_BENCH_PROFILE), the
# rounds to 5 (BREVIA_BENCH_RUNS); without files the payloads are those of
# the corpus's single-image GIFs (pixel_bench --payloads, from the build dir).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-main}
build=$(realpath "${2:-$root/build}")
shift $(($# > 2 ? 2 : $#))
profile=${BREVIA_BENCH_PROFILE:-1}
runs=${BREVIA_BENCH_RUNS:-5}

bash "$root/scripts/install_missing.sh" g++ binutils
work=$(mktemp -d "${TMPDIR:-/tmp}/brevia-pixel-ab.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=("$@")
if ((${#files[@]} == 0)); then
  cmake --build "$build" --target pixel_bench >/dev/null
  mkdir "$work/payloads"
  "$build/bench/pixel_bench" "${BREVIA_CORPUS_DIR:-$root/../shared/corpus}" \
    --payloads "$work/payloads"
  files=("$work"/payloads/*.payload)
fi

source "$root/bench/ab_programs.sh"
ab_programs "$root" "$revision" "$work" "$root/bench/pixel_ab.cpp" "$root/plica/geometry.cpp"

echo "== the working tree plain, $revision prefixed (profile $profile)"
"$work/tree-plain" "$profile" "$runs" "${files[@]}"
echo "== $revision plain, the working tree prefixed"
"$work/revision-plain" "$profile" "$runs" "${files[@]}"
