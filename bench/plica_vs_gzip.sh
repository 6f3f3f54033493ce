#!/usr/bin/env bash
# plica against gzip -6 / gunzip on one multi-megabyte BMP payload, whole
# processes: median wall time of several runs (hyperfine), the ratio of the
# times and of the sizes, and plica's peak resident memory.
#
#   bench/plica_vs_gzip.sh [build dir] [gif folder]
#
# The build dir must have been configured with -DBREVIA_BUILD_BENCH=ON; the
# script builds plica and plica_payload there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-${BREVIA_CORPUS_DIR:-../shared/corpus}}
runs=${BREVIA_BENCH_RUNS:-9}

for tool in hyperfine gzip jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
cmake --build "$build" --target plica plica_payload >/dev/null
plica=$(realpath "$build/plica/plica")
payload_tool=$(realpath "$build/bench/plica_payload")
corpus=$(realpath "$corpus")
word=$(sed -n 's/^BREVIA_ACCESS_WORD:STRING=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$payload_tool" "$corpus" payload.bmp
"$plica" "$word" i payload.bmp payload.brv
gzip -6 -c payload.bmp > payload.bmp.gz
"$plica" "$word" x payload.brv restored.bmp
cmp payload.bmp restored.bmp
gunzip -c payload.bmp.gz | cmp payload.bmp -

hyperfine --style basic --warmup 2 --runs "$runs" --export-json times.json \
  -n "plica pack" "$plica $word i payload.bmp out.brv" \
  -n "gzip -6" "gzip -6 -c payload.bmp > out.gz" \
  -n "plica restore" "$plica $word x payload.brv out.bmp" \
  -n "gunzip" "gunzip -c payload.bmp.gz > out.bmp" >/dev/null

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' times.json; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

pack=$(median "plica pack"); gz=$(median "gzip -6")
unpack=$(median "plica restore"); gunz=$(median "gunzip")
size=$(stat -c %s payload.bmp); brv=$(stat -c %s payload.brv); gzs=$(stat -c %s payload.bmp.gz)
pack_rss=$(peak_kb "$plica" "$word" i payload.bmp out.brv)
unpack_rss=$(peak_kb "$plica" "$word" x payload.brv out.bmp)

awk -v size="$size" -v brv="$brv" -v gzs="$gzs" -v pack="$pack" -v gz="$gz" \
    -v unpack="$unpack" -v gunz="$gunz" -v prss="$pack_rss" -v urss="$unpack_rss" -v runs="$runs" 'BEGIN {
  printf "payload: %d bytes of BMPs; median of %d runs\n", size, runs
  printf "%-14s %10s %12s %8s\n", "", "median ms", "bytes", "ratio"
  printf "%-14s %10.1f %12d %7.2f%%\n", "plica pack", pack * 1000, brv, brv * 100 / size
  printf "%-14s %10.1f %12d %7.2f%%\n", "gzip -6", gz * 1000, gzs, gzs * 100 / size
  printf "%-14s %10.1f\n", "plica restore", unpack * 1000
  printf "%-14s %10.1f\n", "gunzip", gunz * 1000
  printf "time plica/gzip: pack %.2f, restore %.2f (below 1: plica faster)\n", pack / gz, unpack / gunz
  printf "size plica/gzip: %.3f\n", brv / gzs
  printf "plica peak resident memory: pack %d KB, restore %d KB\n", prss, urss
}'
