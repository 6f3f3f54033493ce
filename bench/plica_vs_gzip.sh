#!/usr/bin/env bash
# plica against gzip -6 / gunzip and the multi-threaded pigz -6 / pigz -d and
# zstd -3 -T0 / zstd -d, on one BMP payload, whole processes: median wall
# time of several runs (hyperfine, all in one run), plica at 1, 2, 4 and 8
# workers (BREVIA_THREADS), the times against gzip's and gunzip's, the sizes,
# and plica's peak resident memory.
#
#   bench/plica_vs_gzip.sh [build dir] [gif folder]
#
# The build dir must have been configured with -DBREVIA_BUILD_BENCH=ON; the
# script builds plica and plica_payload there. The payload is the first image
# of every corpus GIF as a BMP, BREVIA_BENCH_REPEAT times over (default 4),
# so that eight workers have blocks enough to share. With BREVIA_BENCH_CPUS
# set (say 0,1), every command runs under taskset on those CPUs only, which
# shows what a machine with that many cores can expect.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
corpus=${2:-${BREVIA_CORPUS_DIR:-../shared/corpus}}
runs=${BREVIA_BENCH_RUNS:-9}
repeat=${BREVIA_BENCH_REPEAT:-4}
cpus=${BREVIA_BENCH_CPUS:-}
pin=""
[ -z "$cpus" ] || pin="taskset -c $cpus "

bash scripts/install_missing.sh hyperfine gzip pigz zstd jq time
cmake --build "$build" --target plica plica_payload >/dev/null
plica=$(realpath "$build/plica/plica")
payload_tool=$(realpath "$build/bench/plica_payload")
corpus=$(realpath "$corpus")
word=$(sed -n 's/^BREVIA_ACCESS_WORD:STRING=//p' "$build/CMakeCache.txt")
counts=(1 2 4 8)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$payload_tool" "$corpus" one.bmp >/dev/null
for ((i = 0; i < repeat; ++i)); do cat one.bmp; done > payload.bmp
BREVIA_THREADS=1 "$plica" "$word" i payload.bmp payload.brv
for t in "${counts[@]}"; do
  BREVIA_THREADS=$t "$plica" "$word" i payload.bmp check.brv
  cmp payload.brv check.brv
  BREVIA_THREADS=$t "$plica" "$word" x payload.brv restored.bmp
  cmp payload.bmp restored.bmp
done
gzip -6 -c payload.bmp > payload.bmp.gz
pigz -6 -p 8 -c payload.bmp > payload.pigz.gz
zstd -q -3 -T0 -c payload.bmp > payload.bmp.zst
gunzip -c payload.bmp.gz | cmp payload.bmp -
zstd -q -d -c payload.bmp.zst | cmp payload.bmp -

commands=()
for t in "${counts[@]}"; do
  commands+=(-n "plica pack $t" "BREVIA_THREADS=$t $pin$plica $word i payload.bmp out.brv")
done
commands+=(-n "gzip -6" "${pin}gzip -6 -c payload.bmp > out.gz"
  -n "pigz -6 -p 8" "${pin}pigz -6 -p 8 -c payload.bmp > out.gz"
  -n "zstd -3 -T0" "${pin}zstd -q -3 -T0 -c payload.bmp > out.zst")
for t in "${counts[@]}"; do
  commands+=(-n "plica restore $t" "BREVIA_THREADS=$t $pin$plica $word x payload.brv out.bmp")
done
commands+=(-n "gunzip" "${pin}gunzip -c payload.bmp.gz > out.bmp"
  -n "pigz -d" "${pin}pigz -d -c payload.bmp.gz > out.bmp"
  -n "zstd -d" "${pin}zstd -q -d -c payload.bmp.zst > out.bmp")
hyperfine --style basic --warmup 2 --runs "$runs" --export-json times.json "${commands[@]}" >/dev/null

median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' times.json; }
peak_kb() { env BREVIA_THREADS="$1" /usr/bin/time -f %M "${@:2}" 2>&1 >/dev/null | tail -1; }

size=$(stat -c %s payload.bmp)
echo "payload: $size bytes of BMPs ($repeat x the corpus); median of $runs runs;" \
  "$(nproc) cores${cpus:+, every command on CPUs $cpus only}"
printf "%-17s %10s %10s %12s %9s\n" "" "median ms" "vs gzip" "bytes" "of input"
gz=$(median "gzip -6")
row() {  # name, baseline seconds, output file or ""
  local t bytes="" share=""
  t=$(median "$1")
  if [ -n "$3" ]; then
    bytes=$(stat -c %s "$3")
    share=$(awk -v b="$bytes" -v s="$size" 'BEGIN { printf "%.2f %%", b * 100 / s }')
  fi
  awk -v n="$1" -v t="$t" -v base="$2" -v b="$bytes" -v sh="$share" \
    'BEGIN { printf "%-17s %10.1f %10.2f %12s %9s\n", n, t * 1000, t / base, b, sh }'
}
for t in "${counts[@]}"; do row "plica pack $t" "$gz" payload.brv; done
row "gzip -6" "$gz" payload.bmp.gz
row "pigz -6 -p 8" "$gz" payload.pigz.gz
row "zstd -3 -T0" "$gz" payload.bmp.zst
gunz=$(median "gunzip")
for t in "${counts[@]}"; do row "plica restore $t" "$gunz" ""; done
row "gunzip" "$gunz" ""
row "pigz -d" "$gunz" ""
row "zstd -d" "$gunz" ""
echo "(vs gzip: the time against gzip -6's when packing, against gunzip's when restoring)"
for t in 1 8; do
  echo "plica peak resident memory at $t worker(s): pack $(peak_kb "$t" "$plica" "$word" i payload.bmp out.brv) KB," \
    "restore $(peak_kb "$t" "$plica" "$word" x payload.brv out.bmp) KB"
done
