#!/usr/bin/env bash
# brevia among the tools a user would otherwise pick to make GIFs smaller, on
# the same single-image GIFs in the same run: for every tool the total and the
# median saving against the GIF files and the wall time for the whole folder,
# as a TSV and as a plot of saving against time.
#
#   bench/peers.sh [folder] [output directory]
#
# folder defaults to the shared corpus and the output directory to
# build/peers; BREVIA_BUILD names the build tree (default build) and
# BREVIA_BENCH_RUNS how often each tool goes over the folder (default 3; the
# median time counts). Every tool runs once per file, as a user would run it:
#   brevia, brevia --best, brevia --max             the packed file
#     (those options that the build has)
#   gifsicle -O3                                    still a GIF
#   optipng -o2                                     PNG made from the GIF
#   zopflipng, cwebp -lossless, cjxl -d 0           from a PNG of the GIF's
#                                                   first image, made untimed
#   gzip -9, xz -9                                  of the GIF file
# A file a tool fails on, or that brevia leaves alone because it would not
# shrink, counts at the size of its GIF (no_result in the TSV). Only GIFs of one image are taken,
# since the image formats keep only one. Every packed file brevia wrote is
# restored, and the restored GIF must show the same pixels with the same
# colour table (gifdiff, after setting aside what brevia does not keep: the
# transparency, the image's place and the screen around it); with --max it
# must be the very GIF (cmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$root/../shared/corpus}" && pwd)
mkdir -p "${2:-$root/build/peers}"
out=$(cd "${2:-$root/build/peers}" && pwd)
build=$(cd "${BREVIA_BUILD:-$root/build}" && pwd)
runs=${BREVIA_BENCH_RUNS:-3}

bash "$root/scripts/install_missing.sh" gifsicle optipng zopfli webp libjxl-tools gnuplot-nox \
  xz-utils gzip
[ -x "$build/brevia/brevia" ] && [ -x "$build/plica/plica" ] || {
  echo "build brevia and plica first (cmake --build $build)" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-peers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/png"
cp "$build/brevia/brevia" "$build/plica/plica" "$scratch/bin/"
unset BREVIA
brevia=$scratch/bin/brevia

gifs=()
shopt -s nullglob nocaseglob
for gif in "$folder"/*.gif; do
  gifsicle --info "$gif" 2>/dev/null | head -1 | grep -q ' 1 image$' || continue
  optipng -quiet -o0 -out "$scratch/png/${#gifs[@]}.png" "$gif" >/dev/null 2>&1 || true
  gifs+=("$gif")
done
shopt -u nocaseglob
((${#gifs[@]})) || { echo "no single-image GIFs in $folder" >&2; exit 1; }

tools=(brevia)
"$brevia" --help | grep -q -- '--best' && tools+=("brevia --best")
"$brevia" --help | grep -q -- '--max' && tools+=("brevia --max")
tools+=("gifsicle -O3" "optipng -o2" zopflipng "cwebp -lossless" "cjxl -d 0" "gzip -9" "xz -9")

# One tool on the i-th GIF (path $2), writing into the current directory;
# prints the path of its result, or nothing when it made none.
run_tool() {
  local tool=$1 gif=$2 i=$3 png=$scratch/png/$3.png name
  case $tool in
    brevia*)
      name=$(basename "$gif" | tr 'A-Z' 'a-z')
      # shellcheck disable=SC2086  # the options are separate words
      "$brevia" ${tool#brevia} "$gif" </dev/null >/dev/null 2>&1 || true
      [ -f "${name%.*}.brv" ] && echo "${name%.*}.brv" ;;
    gifsicle*) gifsicle -O3 "$gif" -o "$i.gif" 2>/dev/null && echo "$i.gif" ;;
    optipng*) optipng -quiet -o2 -out "$i.png" "$gif" >/dev/null 2>&1 && echo "$i.png" ;;
    zopflipng) [ -f "$png" ] && zopflipng -y "$png" "$i.png" >/dev/null 2>&1 && echo "$i.png" ;;
    cwebp*) [ -f "$png" ] && cwebp -quiet -lossless "$png" -o "$i.webp" 2>/dev/null && echo "$i.webp" ;;
    cjxl*) [ -f "$png" ] && cjxl "$png" "$i.jxl" -d 0 >/dev/null 2>&1 && echo "$i.jxl" ;;
    gzip*) gzip -9 -c "$gif" >"$i.gz" && echo "$i.gz" ;;
    xz*) xz -9 -c "$gif" >"$i.xz" && echo "$i.xz" ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The colour table an image is drawn with (the last one listed), one entry a line.
colour_table() {
  gifsicle --cinfo "$1" | awk '/color table/ { n = 0; delete t } /\|/ {
      for (f = 2; f <= NF; f += 2) { i = $f; sub(":", "", i); t[i + 0] = $(f + 1); if (i + 1 > n) n = i + 1 } }
    END { for (i = 0; i < n; ++i) print t[i] }'
}

# The GIF as brevia restores its image: opaque, at 0,0 on a screen of its own size.
as_restored() {
  local place
  # "+ image #0 WxH at X,Y ..." (no "at" for 0,0) becomes the crop "X,Y+WxH".
  place=$(gifsicle --info "$1" | sed -n 's/^  + image #0 \([0-9x]*\)\( at \([0-9,]*\)\)\{0,1\}.*/\3+\1/p')
  gifsicle --no-transparent --crop "${place/#+/0,0+}" "$1" -o "$2" 2>/dev/null
}

# Restores every packed file of dir in dir/restored and compares it with its GIF.
check_restores() {
  local dir=$1 tool=$2 i gif name restored bad=0
  mkdir "$dir/restored"
  for i in "${!gifs[@]}"; do
    gif=${gifs[$i]}
    name=$(basename "$gif" | tr 'A-Z' 'a-z')
    [ -f "$dir/${name%.*}.brv" ] || continue
    (cd "$dir/restored" && "$brevia" "../${name%.*}.brv" </dev/null >/dev/null 2>&1) || true
    restored=$dir/restored/${name%.*}.gif
    if [[ $tool == *--max* ]]; then
      # --max gives back the very GIF.
      cmp -s "$gif" "$restored" || {
        echo "restore check failed: $(basename "$gif")" >&2
        bad=1
      }
    elif ! [ -f "$restored" ] ||
      ! as_restored "$gif" "$scratch/plain.gif" ||
      ! gifdiff -q "$scratch/plain.gif" "$restored" >/dev/null ||
      ! diff -q <(colour_table "$gif") <(colour_table "$restored" | head -n "$(colour_table "$gif" | wc -l)") \
        >/dev/null; then
      echo "restore check failed: $(basename "$gif")" >&2
      bad=1
    fi
  done
  return $bad
}

files_tsv=$out/peers-files.tsv
printf 'tool\tfile\tgif_bytes\tresult_bytes\n' >"$files_tsv"
summary=$out/peers.tsv
printf 'tool\tfiles\tno_result\tgif_bytes\tresult_bytes\ttotal_saving_pct\tmedian_saving_pct\tseconds\n' \
  >"$summary"
status=0
for tool in "${tools[@]}"; do
  times=()
  for ((run = 1; run <= runs; ++run)); do
    work=$scratch/work
    rm -rf "$work"
    mkdir "$work"
    cd "$work"
    : >results.list
    start=$EPOCHREALTIME
    for i in "${!gifs[@]}"; do
      echo "$i $(run_tool "$tool" "${gifs[$i]}" "$i")" >>results.list
    done
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  seconds=$(printf '%s\n' "${times[@]}" | median)
  sizes=()
  while read -r i result; do
    gif_bytes=$(stat -c %s "${gifs[$i]}")
    result_bytes=$gif_bytes
    [ -n "$result" ] && result_bytes=$(stat -c %s "$result")
    [ -n "$result" ] || [[ $tool == brevia* ]] || echo "$tool failed on $(basename "${gifs[$i]}")" >&2
    printf '%s\t%s\t%d\t%d\n' "$tool" "$(basename "${gifs[$i]}")" "$gif_bytes" "$result_bytes" \
      >>"$files_tsv"
    sizes+=("$gif_bytes $result_bytes ${result:+1}")
  done <results.list
  printf '%s\n' "${sizes[@]}" | awk -v tool="$tool" -v s="$seconds" '
    { gif += $1; res += $2; n++; if ($3 == "") failed++; print 100 - 100 * $2 / $1 > "savings" }
    END { printf "%s\t%d\t%d\t%d\t%d\t%.2f\t", tool, n, failed, gif, res, 100 - 100 * res / gif }' \
    >>"$summary"
  printf '%.2f\t%s\n' "$(median <savings)" "$seconds" >>"$summary"
  if [[ $tool == brevia* ]]; then check_restores "$work" "$tool" || status=1; fi
  cd "$scratch"
done

cd "$out"
gnuplot <<'PLOT'
set terminal pngcairo size 900,560 font "sans,11"
set output 'peers.png'
set datafile separator "\t"
set title "Lossless savings on single-image GIFs against the time for the whole folder"
set logscale x
set xlabel "wall time for the folder, seconds (log scale)"
set ylabel "total saving against the GIF files, %"
set grid
set key off
set offsets graph 0.08, graph 0.08, graph 0.1, graph 0.1
plot 'peers.tsv' every ::1 using 8:6 with points pointtype 7 pointsize 1.4 linecolor rgb "#2060a0", \
     '' every ::1 using 8:6:1 with labels offset character 0,1.1 font "sans,10"
PLOT
column -t -s $'\t' "$summary"
echo "written: $summary, $files_tsv, $out/peers.png"
exit $status
