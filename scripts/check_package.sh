#!/usr/bin/env bash
# Makes the Debian package from a build tree, unpacks it into a temporary
# folder (no install) and lets the unpacked brevia pack a sample GIF and
# restore it. BREVIA names a decoy whose plica would fail the run, so a run
# that goes through shows that brevia found the plica unpacked beside it.
#
#   scripts/check_package.sh [build directory]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
deb=$(echo "$scratch"/out/*.deb)
[ -f "$deb" ] || fail "cpack made no .deb"
dpkg-deb -f "$deb" Depends | grep -q libgif || fail "the package does not depend on giflib"
dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
for f in "$bin/brevia" "$bin/plica" "$scratch"/root/usr/share/man/man1/{brevia,plica}.1.gz; do
  [ -f "$f" ] && [ ! -L "$f" ] || fail "${f#"$scratch/root"} is not in the package"
done
for page in brevia plica; do
  zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | cmp -s - "$root/man/$page.1" ||
    fail "the package's $page.1.gz is not man/$page.1"
done
version=$("$bin/brevia" --version)
[ "$version" = "brevia $(dpkg-deb -f "$deb" Version)" ] || fail "brevia --version says '$version'"

mkdir -p "$scratch/decoy" "$scratch/work/again"
printf '#!/bin/sh\ntouch "%s/decoy/ran"\nexit 1\n' "$scratch" >"$scratch/decoy/plica"
chmod +x "$scratch/decoy/plica"
cp "$build/samples/rings-89a-comment.gif" "$scratch/work/original.gif"
cd "$scratch/work"
export BREVIA=$scratch/decoy
"$bin/brevia" original.gif </dev/null >pack.out || fail "packing failed: $(cat pack.out)"
mv original.gif kept.gif
"$bin/brevia" original.brv </dev/null >restore.out || fail "restoring failed: $(cat restore.out)"
[ ! -e "$scratch/decoy/ran" ] || fail "brevia ran the plica BREVIA names, not its own"
# The restored GIF is a GIF89a with the sample's comment, and a second round
# trip through it gives back the same bytes.
[ "$(head -c 6 original.gif)" = GIF89a ] || fail "the restored file is no GIF89a"
grep -aq 'Concentric rings' original.gif || fail "the restored GIF lost its comment"
cd again
"$bin/brevia" ../original.gif </dev/null >/dev/null || fail "packing the restored GIF failed"
"$bin/brevia" original.brv </dev/null >/dev/null || fail "restoring it again failed"
cmp -s original.gif ../original.gif || fail "a second round trip changed the GIF"
echo "package check: $(basename "$deb") unpacked; its brevia packs and restores with its own plica"
