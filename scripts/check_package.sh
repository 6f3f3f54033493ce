#!/usr/bin/env bash
# Builds the Debian package from debian/ (dpkg-buildpackage, in a copy of
# the source tree, so that the tree and the other builds stay as they are),
# has lintian check it, unpacks it into a temporary folder (no install) and
# lets the unpacked brevia pack a sample GIF and restore it. BREVIA names a
# decoy whose plica would fail the run, and another decoy plica stands first
# on PATH, so a run that goes through shows that brevia found the plica
# unpacked in its own libexec directory.
#
#   scripts/check_package.sh [build directory holding the sample GIFs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevia-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# The files git knows (and new ones it would take), as they are now.
mkdir "$scratch/src"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$scratch/src"
# The test command has run the tests on its own builds: the package build
# builds the programs alone.
(cd "$scratch/src" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1) ||
  { tail -n 40 "$scratch/build.log" >&2; fail "dpkg-buildpackage failed"; }
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
deb=$scratch/brevia_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "dpkg-buildpackage made no $(basename "$deb")"

echo "lintian $(basename "$deb"):"
lintian --fail-on error,warning --info "$deb" || fail "lintian has errors or warnings"

# The maintainer is named in debian/control; the changelog's entry is signed
# with the same name (dpkg copies the field into the package from there),
# and carries the version the build gives brevia.
maintainer=$(sed -n 's/^Maintainer: //p' "$root/debian/control")
[ "$(dpkg-parsechangelog -l "$root/debian/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "debian/changelog is not signed by the Maintainer of debian/control"
dpkg-deb -f "$deb" Depends | grep -q libgif || fail "the package does not depend on giflib"

dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr
bin=$usr/bin
for f in "$bin/brevia" "$usr/libexec/brevia/plica" "$usr"/share/man/man1/{brevia,plica}.1.gz \
  "$usr/share/doc/brevia/copyright" "$usr/share/doc/brevia/changelog.gz" \
  "$usr/share/bash-completion/completions/brevia"; do
  [ -f "$f" ] && [ ! -L "$f" ] || fail "${f#"$scratch/root"} is not in the package"
done
[ ! -e "$bin/plica" ] || fail "plica is on PATH"
for page in brevia plica; do
  zcat "$usr/share/man/man1/$page.1.gz" | cmp -s - "$root/man/$page.1" ||
    fail "the package's $page.1.gz is not man/$page.1"
done
# Debian's build flags reached the programs: all hardening asks for
# immediate binding, which no plain build has.
for program in "$bin/brevia" "$usr/libexec/brevia/plica"; do
  readelf -d "$program" | grep -q 'BIND_NOW' || fail "${program#"$scratch/root"} was built without Debian's flags"
done
shown=$("$bin/brevia" --version)
[ "$shown" = "brevia $version" ] || fail "brevia --version says '$shown', the changelog $version"

# The completion offers the options --help lists, and GIF and packed files.
mkdir -p "$scratch/complete/dir"
touch "$scratch/complete/"{a.gif,B.BRV,c.txt}
complete_words() {
  (cd "$scratch/complete" && PATH=$bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _brevia; printf "%s\n" "${COMPREPLY[@]}" | sort' - "$usr/share/bash-completion/completions/brevia" "$@")
}
listed=$("$bin/brevia" --help | sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | tr -d , | tr ' ' '\n' | sort)
[ "$(complete_words brevia -)" = "$listed" ] || fail "the completion's options are not those of --help"
[ "$(complete_words brevia '')" = "$(printf '%s\n' B.BRV a.gif dir)" ] ||
  fail "the completion offers $(complete_words brevia '' | tr '\n' ' ')"

mkdir -p "$scratch/decoy" "$scratch/work/again"
printf '#!/bin/sh\ntouch "%s/decoy/ran"\nexit 1\n' "$scratch" >"$scratch/decoy/plica"
chmod +x "$scratch/decoy/plica"
cp "$build/samples/rings-89a-comment.gif" "$scratch/work/original.gif"
cd "$scratch/work"
export BREVIA=$scratch/decoy PATH=$scratch/decoy:$PATH
"$bin/brevia" original.gif </dev/null >pack.out || fail "packing failed: $(cat pack.out)"
mv original.gif kept.gif
"$bin/brevia" original.brv </dev/null >restore.out || fail "restoring failed: $(cat restore.out)"
[ ! -e "$scratch/decoy/ran" ] || fail "brevia ran a decoy plica, not its own"
# The restored GIF is a GIF89a with the sample's comment, and a second round
# trip through it gives back the same bytes.
[ "$(head -c 6 original.gif)" = GIF89a ] || fail "the restored file is no GIF89a"
grep -aq 'Concentric rings' original.gif || fail "the restored GIF lost its comment"
cd again
"$bin/brevia" ../original.gif </dev/null >/dev/null || fail "packing the restored GIF failed"
"$bin/brevia" original.brv </dev/null >/dev/null || fail "restoring it again failed"
cmp -s original.gif ../original.gif || fail "a second round trip changed the GIF"
echo "package check: $(basename "$deb") lintian-clean and unpacked; its brevia packs and restores with its own plica"
