#!/usr/bin/env bash
# Restoring a 30 MB payload, whole processes: plica at 1, 2 and 8 workers
# against gunzip, pigz -d and zstd -d, once on every core and once on two
# cores only (taskset), all in one run; the median wall time of each and its
# speed as a multiple of gunzip's in the same setting.
#
#   bench/restore.sh [build dir] [gif folder]
#
# plica runs as brevia starts it, on a working file (BREVIA_WORKING_FILE=1):
# its output is not synced, as gunzip's, pigz's and zstd's redirected output
# is not; one row more shows plica at 8 workers syncing its output as a run
# by hand does. Every timed run starts with no out.bmp, as plica's under
# brevia does (brevia removes its working file after each file): replacing
# the last run's 30 MB file made ext4 write it out and free its blocks within
# plica's rename, on a disk mounted with discard a wait of 25 to 35 ms that
# no brevia run has. The payload is the first image of every corpus GIF as a BMP,
# BREVIA_BENCH_REPEAT times over (default 4, about 30 MB). BREVIA_BENCH_CPUS
# names the two CPUs (default 0,1) and BREVIA_BENCH_RUNS the runs per command
# (default 9).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-${BREVIA_CORPUS_DIR:-../shared/corpus}}
runs=${BREVIA_BENCH_RUNS:-9}
repeat=${BREVIA_BENCH_REPEAT:-4}
cpus=${BREVIA_BENCH_CPUS:-0,1}

bash scripts/install_missing.sh hyperfine gzip pigz zstd jq
cmake --build "$build" --target plica plica_payload >/dev/null
plica=$(realpath "$build/plica/plica")
payload_tool=$(realpath "$build/bench/plica_payload")
corpus=$(realpath "$corpus")
word=$(sed -n 's/^BREVIA_ACCESS_WORD:STRING=//p' "$build/CMakeCache.txt")
counts=(1 2 8)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$payload_tool" "$corpus" one.bmp >/dev/null
for ((i = 0; i < repeat; ++i)); do cat one.bmp; done > payload.bmp
"$plica" "$word" i payload.bmp payload.brv
gzip -6 -c payload.bmp > payload.bmp.gz
zstd -q -3 -c payload.bmp > payload.bmp.zst
for t in "${counts[@]}"; do
  BREVIA_THREADS=$t "$plica" "$word" x payload.brv check.bmp
  cmp payload.bmp check.bmp
done
gunzip -c payload.bmp.gz | cmp payload.bmp -
zstd -q -d -c payload.bmp.zst | cmp payload.bmp -

commands=()
for setting in all two; do
  pin=""
  [ $setting = all ] || pin="taskset -c $cpus "
  for t in "${counts[@]}"; do
    commands+=(-n "$setting plica $t"
      "BREVIA_WORKING_FILE=1 BREVIA_THREADS=$t $pin$plica $word x payload.brv out.bmp")
  done
  commands+=(-n "$setting plica 8 synced" "BREVIA_THREADS=8 $pin$plica $word x payload.brv out.bmp"
    -n "$setting gunzip" "${pin}gunzip -c payload.bmp.gz > out.bmp"
    -n "$setting pigz -d" "${pin}pigz -d -c payload.bmp.gz > out.bmp"
    -n "$setting zstd -d" "${pin}zstd -q -d -c payload.bmp.zst > out.bmp")
done
hyperfine --style basic --warmup 2 --runs "$runs" --prepare "rm -f out.bmp" \
  --export-json times.json "${commands[@]}" >/dev/null

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' times.json; }
echo "payload: $(stat -c %s payload.bmp) bytes of BMPs ($repeat x the corpus); median of $runs runs;" \
  "$(nproc) cores, and CPUs $cpus alone"
printf "%-24s %10s %14s\n" "" "median ms" "x gunzip speed"
for setting in all two; do
  base=$(median "$setting gunzip")
  for name in "plica 1" "plica 2" "plica 8" "plica 8 synced" gunzip "pigz -d" "zstd -d"; do
    t=$(median "$setting $name")
    label="$name, $([ $setting = all ] && echo "all cores" || echo "2 cores")"
    awk -v n="$label" -v t="$t" -v base="$base" \
      'BEGIN { printf "%-24s %10.1f %14.2f\n", n, t * 1000, base / t }'
  done
done
