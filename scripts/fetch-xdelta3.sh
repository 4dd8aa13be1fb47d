#!/usr/bin/env bash
# Fetches the source of the xdelta3 library (Debian's source package, 3.0.11)
# into third_party/xdelta3 (ignored by git), where CMake builds it. Safe to run
# again: with the source unpacked it does nothing. The source list it needs
# (deb-src) is added when apt knows no source of xdelta3, as root or through
# sudo; the download itself needs no rights.
#   bash scripts/fetch-xdelta3.sh [ROOT]
set -euo pipefail

ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
dest=$ROOT/third_party/xdelta3
orig=xdelta3_3.0.11-dfsg.orig.tar.xz
sha256=c730bf7a526eea39c1a371632c1abc980e7281bf5d1fead79d663de303498f5f

if [ -f "$dest/xdelta3.c" ] && [ -f "$dest/.fetched" ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null && as_root=(sudo)
fi

has_source() {
  apt-cache showsrc xdelta3 2>/dev/null | grep -q '^Version: 3\.0\.11'
}

if ! has_source; then
  list=/etc/apt/sources.list.d/debian-src.sources
  if [ ! -e "$list" ]; then
    echo "fetch-xdelta3: adding $list"
    "${as_root[@]}" tee "$list" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  "${as_root[@]}" apt-get update -q
  has_source || { echo "fetch-xdelta3: apt offers no source of xdelta3 3.0.11" >&2; exit 1; }
fi

work=$(mktemp -d "$ROOT/third_party/.fetch.XXXXXX" 2>/dev/null || { mkdir -p "$ROOT/third_party" && mktemp -d "$ROOT/third_party/.fetch.XXXXXX"; })
trap 'rm -rf "$work"' EXIT
# apt drops its rights to the _apt user for downloads when it can; the folder must let it write.
chmod 0777 "$work"
(cd "$work" && apt-get source --download-only -q xdelta3 >/dev/null)
[ -f "$work/$orig" ] || { echo "fetch-xdelta3: apt-get source gave no $orig" >&2; exit 1; }
echo "$sha256  $work/$orig" | sha256sum -c --quiet - || { echo "fetch-xdelta3: $orig has an unexpected digest" >&2; exit 1; }

mkdir "$work/src"
tar -xJf "$work/$orig" -C "$work/src" --strip-components=1
[ -f "$work/src/xdelta3.c" ] || { echo "fetch-xdelta3: $orig holds no xdelta3.c" >&2; exit 1; }
touch "$work/src/.fetched"
rm -rf "$dest"
mv "$work/src" "$dest"
echo "fetch-xdelta3: source in $dest"
