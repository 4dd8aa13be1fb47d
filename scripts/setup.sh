#!/usr/bin/env bash
# Installs the Debian 12 packages that the builds and tests need, only those missing,
# makes the locales the tests install under (players' Wine takes its code page
# from them), and fetches the source of the xdelta3 library (scripts/fetch-xdelta3.sh). Runs as
# root, or through sudo otherwise. Safe to run again: with nothing missing it only
# asks dpkg.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  zlib1g-dev libssl-dev libgtest-dev googletest libstb-dev
  g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32:i386 xvfb x11-utils
  imagemagick time pigz clang libclang-rt-14-dev clang-format
  nlohmann-json3-dev xz-utils libsqlite3-dev locales fonts-wqy-microhei
)
locales=(zh_CN.UTF-8 de_DE.UTF-8)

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
# locale -a spells them without the dash and in lower case.
have_locale() {
  local want=${1%%.*}.utf8
  locale -a 2>/dev/null | grep -qix "$want"
}
make_locales() {
  local l wanted=()
  for l in "${locales[@]}"; do have_locale "$l" || wanted+=("$l"); done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "setup: making the locales ${wanted[*]}"
  for l in "${wanted[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      "${as_root[@]}" sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${as_root[@]}" locale-gen >/dev/null
}
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  as_root=(false)
fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  make_locales || echo "setup: warning: the locales ${locales[*]} could not be made; tests under them skip" >&2
  fetch_source
  exit 0
fi
if [ "${as_root[*]}" = false ]; then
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
make_locales
fetch_source
echo "setup: done"
