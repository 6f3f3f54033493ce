#!/usr/bin/env bash
# brevia --max on every GIF of a folder (default: the shared corpus),
# animations included: whether each restores byte for byte (cmp), how many of
# its images the whole-GIF payload carries as rows (their LZW data came back
# from rows and recipe), and the saving against the GIF next to the peers a
# user would pick for a GIF, in the same run:
#   brevia --max                 the packed file (restores to the very GIF)
#   brevia (plain)               the packed file, or the GIF where it refuses
#                                or does not shrink (keeps the first image only)
#   gifsicle -O3                 still a GIF
#   gif2webp -m 6 -q 100         lossless WebP (gif2webp's default), animated
#                                where the GIF is: libwebp's lossless coder,
#                                which cwebp -lossless runs on stills
#   cjxl -d 0                    JPEG XL, lossless, animated where the GIF is
#   xz -9                        of the GIF file
# A file a tool fails on counts at the size of its GIF. Then the wall time of
# one brevia run over the folder with and without --max, packing and
# restoring, alternating, BREVIA_BENCH_RUNS times (default 3; medians).
#
#   bench/whole_gif.sh [folder] [output directory]
#
# The per-file table goes to <output>/whole_gif.tsv (default build/whole_gif),
# the summary to standard output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$root/../shared/corpus}" && pwd)
mkdir -p "${2:-$root/build/whole_gif}"
out=$(cd "${2:-$root/build/whole_gif}" && pwd)
build=$(cd "${BREVIA_BUILD:-$root/build}" && pwd)
runs=${BREVIA_BENCH_RUNS:-3}

bash "$root/scripts/install_missing.sh" gifsicle webp libjxl-tools xz-utils bc
for program in brevia/brevia plica/plica bench/whole_gif_tally; do
  [ -x "$build/$program" ] || {
    echo "build $program first (cmake --build $build, with -DBREVIA_BUILD_BENCH=ON)" >&2
    exit 1
  }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-whole.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/gif" "$scratch/max" "$scratch/plain" "$scratch/back" "$scratch/peer"
cp "$build/brevia/brevia" "$build/plica/plica" "$scratch/bin/"
unset BREVIA
brevia=$scratch/bin/brevia

shopt -s nullglob nocaseglob
gifs=("$folder"/*.gif)
shopt -u nocaseglob
((${#gifs[@]})) || { echo "no GIFs in $folder" >&2; exit 1; }
for gif in "${gifs[@]}"; do cp "$gif" "$scratch/gif/"; done

size() { stat -c %s "$1"; }
# The size a tool's output has, or the GIF's when it made none.
sized() { if [ -s "$1" ]; then size "$1"; else size "$2"; fi; }

(cd "$scratch/max" && "$brevia" --max "$scratch/gif/*.gif" </dev/null >/dev/null 2>&1) || true
(cd "$scratch/plain" && "$brevia" "$scratch/gif/*.gif" </dev/null >/dev/null 2>&1) || true
(cd "$scratch/back" && "$brevia" "$scratch/max/*.brv" </dev/null >/dev/null 2>&1) || true
"$build/bench/whole_gif_tally" "$scratch"/gif/*.gif | tail -n +2 >"$scratch/tally"

printf 'file\tgif\timages\trows\tidentical\tmax\tplain\tgifsicle\tgif2webp\tcjxl\txz\n' \
  >"$out/whole_gif.tsv"
for gif in "$scratch"/gif/*.gif; do
  name=$(basename "$gif")
  base=${name%.*}
  lower=$(echo "$base" | tr '[:upper:]' '[:lower:]')
  p=$scratch/peer/$base
  gifsicle -O3 "$gif" -o "$p.gifsicle.gif" 2>/dev/null || rm -f "$p.gifsicle.gif"
  gif2webp -m 6 -q 100 -quiet "$gif" -o "$p.webp" >/dev/null 2>&1 || rm -f "$p.webp"
  cjxl -d 0 --quiet "$gif" "$p.jxl" >/dev/null 2>&1 || rm -f "$p.jxl"
  xz -9 -k -c "$gif" >"$p.xz"
  identical=no
  [ -f "$scratch/back/$lower.gif" ] && cmp -s "$gif" "$scratch/back/$lower.gif" && identical=yes
  read -r _ images rows _ < <(grep -F "$gif" "$scratch/tally")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$(size "$gif")" "$images" \
    "$rows" "$identical" "$(sized "$scratch/max/$lower.brv" "$gif")" \
    "$(sized "$scratch/plain/$lower.brv" "$gif")" "$(sized "$p.gifsicle.gif" "$gif")" \
    "$(sized "$p.webp" "$gif")" "$(sized "$p.jxl" "$gif")" "$(size "$p.xz")" >>"$out/whole_gif.tsv"
done

# Totals over all files and over the animations (more than one image).
awk -F'\t' 'NR > 1 {
    n++; g += $2; im += $3; ro += $4; id += ($5 == "yes")
    for (c = 6; c <= 11; c++) t[c] += $c
    if ($3 > 1) { an++; ag += $2; for (c = 6; c <= 11; c++) a[c] += $c }
    if ($3 != $4) missed = missed " " $1 " (" $3 - $4 " of " $3 ")"
  }
  END {
    printf "files: %d, GIF bytes: %d; restored byte for byte: %d of %d\n", n, g, id, n
    printf "images: %d, LZW reproduced from rows: %d (%.1f %%); kept as they stood:%s\n",
      im, ro, 100 * ro / im, missed == "" ? " none" : missed
    split("max plain gifsicle gif2webp cjxl xz", name, " ")
    printf "%-22s %12s %9s %14s %9s\n", "saving against the GIF", "all bytes", "saved",
      "animations", "saved"
    for (c = 6; c <= 11; c++)
      printf "%-22s %12d %8.2f %% %14d %8.2f %%\n", name[c - 5], t[c], 100 - 100 * t[c] / g,
        a[c], an ? 100 - 100 * a[c] / ag : 0
    printf "(%d animations, %d GIF bytes)\n", an, ag
  }' "$out/whole_gif.tsv"

# Wall time of whole runs, alternating, medians.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir "$dir"
  local start=$EPOCHREALTIME
  (cd "$dir" && "$brevia" "$@" </dev/null >/dev/null 2>&1) || true
  echo "$EPOCHREALTIME - $start" | bc
}
: >"$scratch/times"
for ((run = 0; run < runs; run++)); do
  for mode in plain max; do
    opt=()
    [ "$mode" = max ] && opt=(--max)
    echo "$mode pack $(timed "$scratch/t-$mode" "${opt[@]}" "$scratch/gif/*.gif")" >>"$scratch/times"
    echo "$mode restore $(timed "$scratch/r-$mode" "$scratch/t-$mode/*.brv")" >>"$scratch/times"
  done
done
for what in pack restore; do
  p=$(awk -v w=$what '$1 == "plain" && $2 == w { print $3 }' "$scratch/times" | median)
  m=$(awk -v w=$what '$1 == "max" && $2 == w { print $3 }' "$scratch/times" | median)
  echo "$what: plain $p s, --max $m s, median of $runs (the two runs do not handle the same files:"
  echo "  a plain run refuses animations and transparent GIFs and leaves alone what would not shrink)"
done
