#!/usr/bin/env bash
# Installs the Debian 12 packages that the builds and tests need, only those missing,
# and fetches the source of the xdelta3 library (scripts/fetch-xdelta3.sh). Runs as
# root, or through sudo otherwise. Safe to run again: with nothing missing it only
# asks dpkg.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  zlib1g-dev libssl-dev libgtest-dev googletest libstb-dev
  g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32:i386 xvfb x11-utils
  imagemagick time pigz clang libclang-rt-14-dev clang-format
  nlohmann-json3-dev xz-utils libsqlite3-dev
)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
fetch_source() {
  bash "$(dirname "${BASH_SOURCE[0]}")/fetch-xdelta3.sh"
}
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  fetch_source
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: missing packages (${missing[*]}), and neither root nor sudo" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"

still=()
for p in "${missing[@]}"; do
  installed "$p" || still+=("$p")
done
if [ ${#still[@]} -ne 0 ]; then
  echo "setup: still missing after install: ${still[*]}" >&2
  exit 1
fi
fetch_source
echo "setup: done"
