#!/usr/bin/env bash
# plica's mode m (method 3, brevia --max) against modes i and b on the plain
# payloads of the folder's single-image GIFs (version byte 87 and the BMP that
# giflib makes of the first image), in the same run: the packed size against
# the GIF files, and the time to pack and to restore every payload on one
# worker and on eight, in MB/s of payload (the median of BREVIA_BENCH_RUNS
# runs, default 3), and plica's peak RSS on the largest payload with eight
# workers. As most payloads are a few blocks, too few to keep eight workers
# busy, mode m is timed on one and eight workers on the largest payload's
# image tiled three by three too (pixel_bench --large). Every restore is compared with its payload. In the same run, the
# strongest settings of the image formats on the same GIFs' first images (a
# PNG made by optipng -o0, not timed): cwebp -lossless -z 9 and
# cjxl -d 0 -e 9, whose results count at the GIF's size when they make none;
# and on how many of the photographs (classic-*) mode m makes the smallest
# file of the three.
#
#   bench/pixel_mode.sh [folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$root/../shared/corpus}" && pwd)
build=$(cd "${BREVIA_BUILD:-$root/build}" && pwd)
runs=${BREVIA_BENCH_RUNS:-3}
plica=$build/plica/plica
word=$(grep -o 'BREVIA_ACCESS_WORD=\\\?"[a-z]*' "$build/build.ninja" | head -1 | grep -o '[a-z]*$')
[ -x "$plica" ] && [ -x "$build/bench/pixel_bench" ] || {
  echo "build plica and the benchmarks first (cmake --build $build)" >&2
  exit 1
}
bash "$root/scripts/install_missing.sh" optipng webp libjxl-tools bc time >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-pixels.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/payloads"
"$build/bench/pixel_bench" "$folder" --payloads "$scratch/payloads"
payloads=("$scratch"/payloads/*.payload)
payload_bytes=$(cat "${payloads[@]}" | wc -c)
gif_bytes=0
for p in "${payloads[@]}"; do
  gif_bytes=$((gif_bytes + $(stat -c %s "$folder/$(basename "$p" .payload)")))
done
echo "${#payloads[@]} single-image GIFs, $gif_bytes bytes; payloads $payload_bytes bytes"

seconds() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-5s %-8s %12s %9s %12s %12s\n' mode workers packed saved "pack MB/s" "restore MB/s"
cd "$scratch"
for mode in i b m; do
  for workers in 1 8; do
    packs=() restores=()
    for ((run = 0; run < runs; run++)); do
      start=$(seconds)
      for p in "${payloads[@]}"; do
        BREVIA_THREADS=$workers "$plica" "$word" "$mode" "$p" "$p.$mode"
      done
      middle=$(seconds)
      for p in "${payloads[@]}"; do
        BREVIA_THREADS=$workers "$plica" "$word" x "$p.$mode" "$p.back"
        cmp -s "$p" "$p.back" || { echo "$p does not restore in mode $mode" >&2; exit 1; }
      done
      end=$(seconds)
      packs+=("$(echo "$middle - $start" | bc)")
      restores+=("$(echo "$end - $middle" | bc)")
    done
    packed=$(cat "${payloads[@]/%/.$mode}" | wc -c)
    pack=$(printf '%s\n' "${packs[@]}" | median)
    restore=$(printf '%s\n' "${restores[@]}" | median)
    printf '%-5s %-8s %12d %8.2f%% %12.2f %12.2f\n' "$mode" "$workers" "$packed" \
      "$(echo "100 * (1 - $packed / $gif_bytes)" | bc -l)" \
      "$(echo "$payload_bytes / $pack / 1000000" | bc -l)" \
      "$(echo "$payload_bytes / $restore / 1000000" | bc -l)"
  done
done
for tool in "cwebp -lossless -z 9" "cjxl -d 0 -e 9"; do
  total=0
  start=$(seconds)
  for p in "${payloads[@]}"; do
    gif=$folder/$(basename "$p" .payload)
    size=$(stat -c %s "$gif")
    [ -f "$p.png" ] || optipng -quiet -o0 -out "$p.png" "$gif" >/dev/null 2>&1 || true
    if [ -f "$p.png" ]; then
      case $tool in
        cwebp*) cwebp -quiet -lossless -z 9 "$p.png" -o "$p.peer" 2>/dev/null || rm -f "$p.peer" ;;
        cjxl*) cjxl "$p.png" "$p.peer" -d 0 -e 9 >/dev/null 2>&1 || rm -f "$p.peer" ;;
      esac
      [ -f "$p.peer" ] && size=$(stat -c %s "$p.peer")
      rm -f "$p.peer"
    fi
    echo "$size" >>"$p.peers"
    total=$((total + size))
  done
  end=$(seconds)
  printf '%-22s %12d %8.2f%%  %.2f s for the folder\n' "$tool" "$total" \
    "$(echo "100 * (1 - $total / $gif_bytes)" | bc -l)" "$(echo "$end - $start" | bc)"
done
photographs=0 smallest=0
for p in "${payloads[@]}"; do
  [[ $(basename "$p") == classic-* ]] || continue
  photographs=$((photographs + 1))
  m=$(stat -c %s "$p.m")
  least=$(sort -n "$p.peers" | head -1)
  ((m < least)) && smallest=$((smallest + 1))
done
echo "mode m is the smallest on $smallest of $photographs photographs"
largest=$(ls -S "${payloads[@]}" | head -1)
pack_rss=$(BREVIA_THREADS=8 /usr/bin/time -f %M "$plica" "$word" m "$largest" big.m 2>&1 >/dev/null)
restore_rss=$(BREVIA_THREADS=8 /usr/bin/time -f %M "$plica" "$word" x big.m big.back 2>&1 >/dev/null)
echo "peak RSS, 8 workers, $(basename "$largest"): mode m ${pack_rss} KB, restoring ${restore_rss} KB"
"$build/bench/pixel_bench" --large "$folder/$(basename "$largest" .payload)" tiled.payload
tiled_bytes=$(stat -c %s tiled.payload)
for workers in 1 8; do
  packs=() restores=()
  for ((run = 0; run < runs; run++)); do
    start=$(seconds)
    BREVIA_THREADS=$workers "$plica" "$word" m tiled.payload tiled.m
    middle=$(seconds)
    BREVIA_THREADS=$workers "$plica" "$word" x tiled.m tiled.back
    end=$(seconds)
    cmp -s tiled.payload tiled.back || { echo "the tiled payload does not restore" >&2; exit 1; }
    packs+=("$(echo "$middle - $start" | bc)")
    restores+=("$(echo "$end - $middle" | bc)")
  done
  printf 'mode m, %d workers, %s tiled 3 x 3 (%d bytes): pack %.2f MB/s, restore %.2f MB/s\n' \
    "$workers" "$(basename "$largest" .payload)" "$tiled_bytes" \
    "$(echo "$tiled_bytes / $(printf '%s\n' "${packs[@]}" | median) / 1000000" | bc -l)" \
    "$(echo "$tiled_bytes / $(printf '%s\n' "${restores[@]}" | median) / 1000000" | bc -l)"
done
