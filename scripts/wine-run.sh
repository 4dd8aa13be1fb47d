#!/usr/bin/env bash
# Runs a Windows executable under Wine: the cross build's test emulator.
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]
# The prefix (default: $WINEPREFIX, else ./wineprefix) is made on first use. The
# exit status is the program's. Windows for GUI tests go to $DISPLAY; run under
# scripts/with-xvfb.sh when there is none.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-lib.sh"

prefix=${WINEPREFIX:-$PWD/wineprefix}
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

velko_wine_prefix "$prefix" || exit 1
export WINEPREFIX=$prefix WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
exec wine "$@"
