#!/usr/bin/env bash
# Whole-process measurement of brevia: packs and restores every GIF of a folder
# (default: the shared corpus), one brevia run per file and direction, and
# reports per file and in total the wall time, the bytes saved and the share
# of the time spent inside plica, next to gzip -9 and xz -9 of the same GIFs.
#
#   bench/brevia_corpus.sh [folder] [build directory]
#
# plica's time is taken by starting brevia without a plica beside it and with
# BREVIA naming a directory whose plica is a small wrapper that times the real
# one; the wrapper's own start (a shell, about a millisecond) counts as brevia's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$root/../shared/corpus}" && pwd)
build=$(cd "${2:-$root/build}" && pwd)
for tool in gzip xz; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
[ -x "$build/brevia/brevia" ] && [ -x "$build/plica/plica" ] || {
  echo "build brevia and plica first (cmake --build $build)" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/wrap"
cp "$build/brevia/brevia" "$scratch/bin/"
cp "$build/plica/plica" "$scratch/real-plica"
cat > "$scratch/wrap/plica" <<'WRAP'
#!/bin/bash
start=$EPOCHREALTIME
"$BENCH_REAL_PLICA" "$@"
status=$?
echo "$start $EPOCHREALTIME" >> "$BENCH_PLICA_LOG"
exit $status
WRAP
chmod +x "$scratch/wrap/plica"
export BREVIA="$scratch/wrap" BENCH_REAL_PLICA="$scratch/real-plica"

# Seconds spent in plica, from the wrapper's log.
plica_seconds() { awk '{ t += $2 - $1 } END { printf "%.6f", t + 0 }' "$1" 2>/dev/null || echo 0; }
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
size() { stat -c %s "$1"; }

printf '%-58s %9s %9s %8s %9s %9s %7s %9s %9s\n' file gif brv saved pack_ms restore_ms plica% gzip-9 xz-9
gzip_time=0
xz_time=0
totals=(0 0 0 0 0 0 0 0 0)  # gif, brv(reduced), gif(reduced), pack s, restore s, plica s, gzip, xz, files
shopt -s nullglob nocaseglob
for gif in "$folder"/*.gif; do
  name=$(basename "$gif")
  lower=$(echo "$name" | tr 'A-Z' 'a-z')
  base=${lower%.*}
  work="$scratch/work"
  rm -rf "$work"
  mkdir "$work"
  cd "$work"
  export BENCH_PLICA_LOG="$work/plica.log"

  t0=$(now)
  "$scratch/bin/brevia" "$gif" </dev/null >pack.out 2>&1 || true
  t1=$(now)
  pack=$(elapsed "$t0" "$t1")
  gif_size=$(size "$gif")
  brv_size=-
  restore=0
  if [ -f "$base.brv" ]; then
    brv_size=$(size "$base.brv")
    mkdir restored
    cd restored
    t0=$(now)
    "$scratch/bin/brevia" "../$base.brv" </dev/null >../restore.out 2>&1 || true
    t1=$(now)
    restore=$(elapsed "$t0" "$t1")
    cd ..
  fi
  in_plica=$(plica_seconds "$work/plica.log")
  t0=$(now)
  gzip_size=$(gzip -9 -c "$gif" | wc -c)
  t1=$(now)
  xz_size=$(xz -9 -c "$gif" | wc -c)
  t2=$(now)
  gzip_time=$(awk -v a="$gzip_time" -v b="$(elapsed "$t0" "$t1")" 'BEGIN { printf "%.6f", a + b }')
  xz_time=$(awk -v a="$xz_time" -v b="$(elapsed "$t1" "$t2")" 'BEGIN { printf "%.6f", a + b }')
  share=$(awk -v p="$in_plica" -v a="$pack" -v b="$restore" 'BEGIN { printf "%.1f", 100 * p / (a + b) }')
  saved=-
  if [ "$brv_size" != - ]; then saved=$((gif_size - brv_size)); fi
  printf '%-58s %9d %9s %8s %9.1f %9.1f %7s %9d %9d\n' "$name" "$gif_size" "$brv_size" "$saved" \
    "$(awk -v s="$pack" 'BEGIN { print s * 1000 }')" "$(awk -v s="$restore" 'BEGIN { print s * 1000 }')" \
    "$share" "$gzip_size" "$xz_size"
  totals[0]=$((totals[0] + gif_size))
  if [ "$brv_size" != - ]; then
    totals[1]=$((totals[1] + brv_size))
    totals[2]=$((totals[2] + gif_size))
  fi
  totals[3]=$(awk -v a="${totals[3]}" -v b="$pack" 'BEGIN { printf "%.6f", a + b }')
  totals[4]=$(awk -v a="${totals[4]}" -v b="$restore" 'BEGIN { printf "%.6f", a + b }')
  totals[5]=$(awk -v a="${totals[5]}" -v b="$in_plica" 'BEGIN { printf "%.6f", a + b }')
  totals[6]=$((totals[6] + gzip_size))
  totals[7]=$((totals[7] + xz_size))
  totals[8]=$((totals[8] + 1))
  cd "$scratch"
done

echo
awk -v files="${totals[8]}" -v gif="${totals[0]}" -v brv="${totals[1]}" -v reduced="${totals[2]}" \
    -v pack="${totals[3]}" -v restore="${totals[4]}" -v plica="${totals[5]}" \
    -v gz="${totals[6]}" -v xz="${totals[7]}" -v gzt="$gzip_time" -v xzt="$xz_time" 'BEGIN {
  printf "files: %d, GIF bytes: %d\n", files, gif
  if (reduced > 0)
    printf "brevia: %d bytes saved on the files that shrank (%d -> %d, %.2f %%)\n", reduced - brv, reduced, brv, 100 - 100 * brv / reduced
  printf "brevia time: pack %.3f s, restore %.3f s, total %.3f s; in plica %.3f s (%.1f %%)\n", pack, restore, pack + restore, plica, 100 * plica / (pack + restore)
  printf "gzip -9: %d bytes (%.2f %% saved) in %.3f s; xz -9: %d bytes (%.2f %% saved) in %.3f s\n", gz, 100 - 100 * gz / gif, gzt, xz, 100 - 100 * xz / gif, xzt
}'
