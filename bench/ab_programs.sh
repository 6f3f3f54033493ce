# Sourced by codec_ab.sh and pixel_ab.sh: the codec of the working tree and
# that of a git revision compiled alike into static libraries, and each again
# with every symbol it defines renamed other_<name>, so that one program can
# hold both. Two programs of one driver come out of it: the tree's codec
# under its plain names beside the revision's prefixed (tree-plain), and the
# other way round (revision-plain), since code layout alone moves figures
# and a change's effect is what both agree on.
#
#   ab_programs root revision work source... [-- link flag...]
#
# makes work/tree-plain and work/revision-plain from the driver's sources.

ab_library() {  # source tree, output library
  local objects=()
  for source in "$1"/codec/*.cpp; do
    objects+=("$2.$(basename "$source" .cpp).o")
    c++ -O3 -DNDEBUG -std=c++20 -I"$1" -c "$source" -o "${objects[-1]}"
  done
  ar rcs "$2" "${objects[@]}"
}

ab_prefixed() {  # library, output, names file
  nm --defined-only -g "$1" | awk 'NF == 3 { print $3, "other_" $3 }' | sort -u > "$3"
  objcopy --redefine-syms="$3" "$1" "$2"
}

ab_programs() {
  local root=$1 revision=$2 work=$3
  shift 3
  local sources=() flags=()
  while (($#)) && [ "$1" != -- ]; do
    sources+=("$1")
    shift
  done
  (($#)) && shift
  flags=("$@")
  mkdir "$work/revision"
  git -C "$root" archive "$revision" codec | tar -x -C "$work/revision"
  ab_library "$root" "$work/tree.a"
  ab_library "$work/revision" "$work/revision.a"
  ab_prefixed "$work/tree.a" "$work/tree-prefixed.a" "$work/names"
  ab_prefixed "$work/revision.a" "$work/revision-prefixed.a" "$work/names"
  c++ -O3 -DNDEBUG -std=c++20 -I"$root" "${sources[@]}" "$work/tree.a" \
    "$work/revision-prefixed.a" "${flags[@]}" -o "$work/tree-plain"
  c++ -O3 -DNDEBUG -std=c++20 -I"$root" "${sources[@]}" "$work/revision.a" \
    "$work/tree-prefixed.a" "${flags[@]}" -o "$work/revision-plain"
}
