#!/usr/bin/env bash
# One part of the benchmark on its own: velka find on a Linux home whose Steam
# library holds many Proton prefixes, each with a system.reg of about 3.8 MB
# and a user.reg, none of which names the game (the search reads every one).
#   bash bench/registry.sh
# PREFIXES=N prefixes (default 300), RUNS=N timed runs (default 5, median
# shown); VELKA_BEFORE=path also times another velka on the same home.
# Targets: under 1 s and under 64 MiB peak for 300 prefixes.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
PREFIXES=${PREFIXES:-300}
RUNS=${RUNS:-5}
W=$BENCH/work/prefixes

bench_need_time
bench_build velka
VELKA=$BENCH/build/velka/velka

# A system.reg shaped like a real prefix's: thousands of class and interface
# keys with a few values each, about 3.8 MB.
mkdir -p "$W"
if [ ! -f "$W/system.reg" ]; then
  awk 'BEGIN {
    print "WINE REGISTRY Version 2"; print ";; All keys relative to \\\\Machine"; print ""; print "#arch=win64"; print ""
    n = 0
    while (bytes < 3800000) {
      n++
      k = sprintf("[Software\\\\Classes\\\\CLSID\\\\{%08X-1234-5678-9ABC-%012d}] 1700000000", n * 2654435761 % 4294967296, n)
      v1 = sprintf("@=\"Component %d of the prefix\"", n)
      v2 = sprintf("\"InprocServer32\"=str(2):\"C:\\\\windows\\\\system32\\\\comp%d.dll\"", n)
      v3 = sprintf("\"ThreadingModel\"=\"Both\"")
      v4 = sprintf("\"Flags\"=dword:%08x", n)
      v5 = sprintf("\"Data\"=hex:%02x,00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\", n % 256)
      v6 = "  16,17,18,19,1a,1b,1c,1d,1e,1f"
      print k; print "#time=1d9a1b2c3d4e5f6"; print v1; print v2; print v3; print v4; print v5; print v6; print ""
      bytes += length(k) + length(v1) + length(v2) + length(v3) + length(v4) + length(v5) + length(v6) + 31
    }
  }' >"$W/system.reg.tmp"
  mv "$W/system.reg.tmp" "$W/system.reg"
fi
HOME_DIR=$W/home
COMPAT=$HOME_DIR/.local/share/Steam/steamapps/compatdata
if [ ! -f "$W/home.$PREFIXES.done" ]; then
  rm -rf "$HOME_DIR" "$W"/home.*.done
  for i in $(seq "$PREFIXES"); do
    mkdir -p "$COMPAT/$((100000 + i))/pfx/drive_c"
    cp "$W/system.reg" "$COMPAT/$((100000 + i))/pfx/system.reg"
    printf 'WINE REGISTRY Version 2\n#arch=win64\n\n[Software\\\\Wine] 1\n"Version"="win10"\n' \
      >"$COMPAT/$((100000 + i))/pfx/user.reg"
  done
  touch "$W/home.$PREFIXES.done"
fi
# The demo package with every store named, so that every look-up is made.
if [ ! -f "$W/pkg.velka" ]; then
  rm -rf "$W/proj" && cp -r "$ROOT/samples/demo" "$W/proj"
  printf 'steamappid = 620\ngogid = 1207\nepicappname = Fenestro\n' >>"$W/proj/Velko/agordoj.txt"
  "$VELKA" build "$W/proj" --game "$ROOT/samples/game" -o "$W/pkg.velka" >/dev/null
fi

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Median seconds and peak MiB of `velka find` with the fake home.
measure() {
  local exe=$1 secs=() mibs=() out
  HOME=$HOME_DIR WINEPREFIX= "$exe" find "$W/pkg.velka" >/dev/null 2>&1 || true  # warm the page cache
  for _ in $(seq "$RUNS"); do
    HOME=$HOME_DIR WINEPREFIX= /usr/bin/time -f '%e %M' -o "$W/time.txt" "$exe" find "$W/pkg.velka" >"$W/out.txt" 2>&1 || true
    grep -q 'no folder to try' "$W/out.txt" || { cat "$W/out.txt" >&2; echo "bench: unexpected output" >&2; exit 1; }
    # GNU time says first that the command failed (velka find finds nothing here).
    read -r s k < <(tail -n 1 "$W/time.txt")
    secs+=("$s")
    mibs+=("$(awk -v k="$k" 'BEGIN { printf "%.1f", k / 1024 }')")
  done
  printf '%s %s\n' "$(median "${secs[@]}")" "$(median "${mibs[@]}")"
}
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print v < t ? "met" : "MISSED" }'; }

MB=$(du -sm "$COMPAT" | cut -f1)
LOAD=$(cut -d' ' -f1 /proc/loadavg)
read -r t m < <(measure "$VELKA")
echo "velka find through $PREFIXES Wine prefixes ($MB MB of registry files), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, median of $RUNS runs, load average $LOAD"
printf '%-44s %8s %10s   %s\n' "" "time" "peak RSS" "target: < 1 s, < 64 MiB"
printf '%-44s %7ss %7sMiB   %s, %s\n' "this velka" "$t" "$m" "$(verdict "$t" 1)" "$(verdict "$m" 64)"
if [ -n "${VELKA_BEFORE:-}" ]; then
  read -r t m < <(measure "$VELKA_BEFORE")
  printf '%-44s %7ss %7sMiB\n' "$VELKA_BEFORE" "$t" "$m"
fi
