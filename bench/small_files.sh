#!/usr/bin/env bash
# brevia on many small GIFs, where what a file costs beyond its codec work
# (starting plica, the working files, the syncs) shows: one brevia run over
# the whole folder, packing and then restoring, against gifsicle -b -O3 and
# optipng (its default -o2) over copies of the same files, all in one run.
# Prints the median wall time per file of each and its ratio to
# gifsicle -b -O3's.
#
#   bench/small_files.sh [build dir] [gif folder]
#
# The folder's single-image GIFs below 40000 bytes that brevia packs (it
# refuses some: multi-image, a transparent colour, an image off 0,0) are
# copied round-robin until there are BREVIA_BENCH_FILES of them (default 500),
# each under a name of its own; BREVIA_BENCH_RUNS sets the runs per command
# (default 7). Each run starts from fresh copies, made untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
corpus=$(realpath "${2:-${BREVIA_CORPUS_DIR:-../shared/corpus}}")
files=${BREVIA_BENCH_FILES:-500}
runs=${BREVIA_BENCH_RUNS:-7}

bash scripts/install_missing.sh hyperfine jq gifsicle optipng
cmake --build "$build" --target brevia plica >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/brevia-small.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/probe" "$work/originals" "$work/b" "$work/g" "$work/o"
cp "$build/brevia/brevia" "$build/plica/plica" "$work/bin/"
unset BREVIA
brevia=$work/bin/brevia

# The small GIFs brevia takes (packs, or finds not reducible): each is
# packed once on its own to see.
small=()
for gif in "$corpus"/*.gif; do
  [ "$(stat -c %s "$gif")" -lt 40000 ] || continue
  rm -f "$work/probe"/*
  cp "$gif" "$work/probe/x.gif"
  (cd "$work/probe" && "$brevia" x.gif 2>/dev/null) | grep -q 'bytes saved\|No reduction' || continue
  small+=("$gif")
done
((${#small[@]})) || { echo "no small GIFs brevia takes in $corpus" >&2; exit 1; }
for ((i = 0; i < files; ++i)); do
  gif=${small[i % ${#small[@]}]}
  cp "$gif" "$work/originals/$(printf %04d "$i")-$(basename "$gif")"
done
bytes=$(cat "$work/originals"/*.gif | wc -c)

# Packing makes the .brv files the restore run reads, and checks them.
(cd "$work/b" && cp ../originals/*.gif . && "$brevia" '*.gif' >/dev/null)
mkdir "$work/packed"
mv "$work/b"/*.brv "$work/packed/"
packed=$(ls "$work/packed" | wc -l)
(cd "$work/b" && rm -f ./*.gif && cp ../packed/*.brv . && "$brevia" '*.brv' >/dev/null)
[ "$(ls "$work/b"/*.gif | wc -l)" -eq "$packed" ] || { echo "restoring lost files" >&2; exit 1; }

cd "$work"
hyperfine --style basic --runs "$runs" --export-json times.json \
  -n "brevia pack" --prepare "rm -f b/*; cp originals/*.gif b/" \
  "cd b && $brevia '*.gif' >/dev/null" \
  -n "brevia restore" --prepare "rm -f b/*; cp packed/*.brv b/" \
  "cd b && $brevia '*.brv' >/dev/null" \
  -n "gifsicle -b -O3" --prepare "rm -f g/*; cp originals/*.gif g/" \
  "gifsicle -b -O3 g/*.gif" \
  -n "optipng" --prepare "rm -f o/*; cp originals/*.gif o/" \
  "optipng -quiet o/*.gif" >/dev/null

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' times.json; }
base=$(median "gifsicle -b -O3")
echo "$files GIFs of ${#small[@]} kinds, $bytes bytes ($packed packed, the rest not reduced);" \
  "median of $runs runs; $(nproc) cores"
printf "%-16s %12s %16s\n" "" "ms per file" "vs gifsicle -b -O3"
for name in "brevia pack" "brevia restore" "gifsicle -b -O3" "optipng"; do
  t=$(median "$name")
  # brevia restores only the packed files; the others handle every file.
  n=$files
  [ "$name" != "brevia restore" ] || n=$packed
  awk -v name="$name" -v t="$t" -v n="$n" -v base="$base" -v all="$files" \
    'BEGIN { printf "%-16s %12.2f %16.2f\n", name, t * 1000 / n, (t / n) / (base / all) }'
done
