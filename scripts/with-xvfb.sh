#!/usr/bin/env bash
# Runs a command with an X display for Wine's windows.
#   with-xvfb.sh [--prefix DIR] COMMAND [ARGS...]
# Uses $DISPLAY when set, else starts a private Xvfb for the command's lifetime.
# With --prefix, the prefix's Wine processes are ended before the display goes.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-lib.sh"

prefix=
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: with-xvfb.sh [--prefix DIR] COMMAND [ARGS...]" >&2
  exit 2
fi

VELKO_XVFB_PID=
cleanup() {
  [ -n "$prefix" ] && velko_wineserver_stop "$prefix"
  velko_xvfb_stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  velko_xvfb_start || exit 1
fi
"$@"
