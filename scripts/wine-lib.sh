# Shared Wine and Xvfb helpers; source this file, do not run it.
# Every function works on the prefix it is given and stops only what it started.

# velko_wine_prefix DIR: make a 32-bit Wine prefix at DIR once. Concurrent callers
# (ctest -j) wait on a lock; the marker file says the prefix is complete.
velko_wine_prefix() {
  local prefix=$1
  [ -f "$prefix/.velko-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/.velko-ready" ] && exit 0
    rm -rf "$prefix"
    export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
    # No Mono/Gecko: nothing here needs them, and their installers would ask.
    WINEDLLOVERRIDES="mscoree=;mshtml=" DISPLAY= wineboot -i >/dev/null 2>&1 || {
      echo "wine-lib: wineboot failed for $prefix" >&2; exit 1; }
    # Without a window manager Wine waits about 2 s whenever a managed window hides.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    # A program that crashes ends with its backtrace on standard error instead of
    # waiting for someone to close Wine's crash dialog: a test fails, never hangs.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.velko-ready"
  ) 9>"$prefix.lock"
}

# velko_xvfb_start: start a private Xvfb on a free display; sets VELKO_XVFB_PID and
# exports DISPLAY.
velko_xvfb_start() {
  local fifo display
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/velko-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  VELKO_XVFB_PID=$!
  if ! read -r -t 20 display <"$fifo"; then
    rm -f "$fifo"
    kill "$VELKO_XVFB_PID" 2>/dev/null
    echo "wine-lib: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# velko_xvfb_stop: stop the Xvfb that velko_xvfb_start started, if any.
velko_xvfb_stop() {
  if [ -n "${VELKO_XVFB_PID:-}" ]; then
    kill "$VELKO_XVFB_PID" 2>/dev/null
    wait "$VELKO_XVFB_PID" 2>/dev/null
    VELKO_XVFB_PID=
  fi
}

# velko_wineserver_stop DIR: end every Wine process of the prefix at DIR.
velko_wineserver_stop() {
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 wineserver -k 2>/dev/null
  WINEPREFIX=$1 wineserver -w 2>/dev/null
  return 0
}
