#!/bin/sh
# package_test.sh BUILD_DIR: builds the DEB package into a scratch folder,
# unpacks it into a scratch root and runs what it installed.
set -eu
build=$1
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "cpack or dpkg-deb missing"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/meridox_*.deb)
dpkg-deb --field "$deb" Package | grep -qx meridox
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libc6' || { echo "no dependencies declared"; exit 1; }
mkdir "$scratch/root"
dpkg -x "$deb" "$scratch/root"
root=$scratch/root
for f in usr/bin/meridox usr/lib/meridox/kavo usr/lib/meridox/command usr/share/man/man1/meridox.1; do
  [ -e "$root/$f" ] || { echo "missing $f"; exit 1; }
done
help=$("$root/usr/bin/meridox" report --help)
echo "$help" | grep -q 'usage: meridox report KIND' || { echo "meridox report --help: $help"; exit 1; }
if command -v man >/dev/null; then
  MANPATH=$root/usr/share/man MANWIDTH=80 man meridox 2>&1 | grep -q 'meridox report KIND' || {
    echo "man meridox does not show the page"; exit 1; }
else
  echo "man is not installed: the manual page is only checked to be there"
fi
echo "package ok: $(basename "$deb")"
