#!/usr/bin/env bash
# The patch benchmark (bash bench/run.sh patch): a 1 GiB game-like file and a
# copy of it with about 4 MiB of texts rewritten in 512 scattered places.
#   patch size:  velka delta  vs  xdelta3 -9 -S djw -e          target: not larger
#   applying:    the patch alone (window checksums), and as filepatch does it
#                (both MD5 digests too)  vs  xdelta3 -d  and  cp  (median of RUNS)
#   memory:      peak RSS while applying                         target: < 64 MiB
#   installing:  a package whose script patches the file (velka build --game
#                of the pair, made once): velka install and uninstall natively,
#                velka.exe under Wine, and the wizard under Wine through the
#                end-to-end driver (scenario patch)   target: <= 2 x applying
# Debian's xdelta3 is installed when it is missing. INSTALL_RUNS=N (default 3)
# sets the installs of each kind; without Wine, Xvfb or MinGW-w64 their rows
# say which is missing.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
RUNS=${RUNS:-5}
INSTALL_RUNS=${INSTALL_RUNS:-3}
W=$BENCH/patch
say() { printf '%s\n' "$*" >&2; }

bench_install xdelta3
bench_need_time

say "bench: building velka and velko_bench_patch in $BENCH/build"
bench_build velka velko_bench_patch
VELKA=$BENCH/build/velka/velka
TOOL=$BENCH/build/bench/velko_bench_patch
mkdir -p "$W"

if [ ! -f "$W/new.bin" ]; then
  say "bench: making the 1 GiB pair in $W"
  rm -f "$W/old.bin" "$W/new.bin"
  "$TOOL" make "$W/old.bin" "$W/new.bin"
fi

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }
timed() {
  local s e
  rm -f "$W/out.bin"
  s=$(now)
  "$@" >/dev/null 2>"$W/err.txt" || { cat "$W/err.txt" >&2; exit 1; }
  e=$(now)
  secs "$s" "$e"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak() {
  rm -f "$W/out.bin"
  /usr/bin/time -f %M -o "$W/rss.txt" "$@" >/dev/null 2>"$W/err.txt" || { cat "$W/err.txt" >&2; exit 1; }
  awk '{ printf "%.1f", $1 / 1024 }' "$W/rss.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
say "bench: making the patches"
s=$(now)
"$VELKA" delta "$W/old.bin" "$W/new.bin" -o "$W/ours.vcdiff" --digests "$W/ours.md5" >/dev/null
e=$(now)
make_ours=$(secs "$s" "$e")
s=$(now)
xdelta3 -9 -S djw -f -e -s "$W/old.bin" "$W/new.bin" "$W/theirs.vcdiff"
e=$(now)
make_theirs=$(secs "$s" "$e")
size_ours=$(stat -c %s "$W/ours.vcdiff")
size_theirs=$(stat -c %s "$W/theirs.vcdiff")

say "bench: applying, $RUNS runs each"
plain=() checked=() xd=() copy=()
for _ in $(seq "$RUNS"); do
  plain+=("$(timed "$TOOL" apply "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin")")
  checked+=("$(timed "$TOOL" apply "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin" "$W/ours.md5")")
  xd+=("$(timed xdelta3 -d -f -s "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin")")
  copy+=("$(timed cp "$W/old.bin" "$W/out.bin")")
done
rm -f "$W/out.bin"
"$TOOL" apply "$W/old.bin" "$W/theirs.vcdiff" "$W/out.bin" "$W/ours.md5" ||
  { say "bench: xdelta3's own patch did not apply"; exit 1; }
rss_plain=$(peak "$TOOL" apply "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin")
rss_checked=$(peak "$TOOL" apply "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin" "$W/ours.md5")
rss_xd=$(peak xdelta3 -d -f -s "$W/old.bin" "$W/ours.vcdiff" "$W/out.bin")
rm -f "$W/out.bin"

# --- Installing a package that patches the file --------------------------------
# The sample's settings around the pair: the game's file granda.dat and its
# translation. The build only reads them, so they are links to the pair.
P=$W/pkg G=$W/game
if [ ! -f "$P/datumoj.velka" ] || [ "$P/datumoj.velka" -ot "$W/new.bin" ]; then
  say "bench: building the package that patches the 1 GiB file (velka build --game, once)"
  rm -rf "$W/proj" "$W/refgame" "$P"
  mkdir -p "$W/proj/traduko" "$W/refgame" "$P"
  cp -r "$ROOT/samples/demo/Velko" "$W/proj/"
  cp -r "$ROOT/samples/game/." "$W/refgame/"
  ln "$W/old.bin" "$W/refgame/granda.dat"
  ln "$W/new.bin" "$W/proj/traduko/granda.dat"
  "$VELKA" build "$W/proj" --game "$W/refgame" -o "$P/datumoj.velka" >/dev/null 2>"$W/err.txt" ||
    { cat "$W/err.txt" >&2; exit 1; }
  "$VELKA" list "$P/datumoj.velka" | grep -q 'granda\.dat\.vcdiff  (patch' ||
    { say "bench: the package does not patch granda.dat"; exit 1; }
fi
fresh_game() {
  rm -rf "$G" && mkdir -p "$G" && cp -r "$ROOT/samples/game/." "$G/" && cp "$W/old.bin" "$G/granda.dat"
}
same_as() { cmp -s "$G/granda.dat" "$1" || { say "bench: granda.dat is not $(basename "$1") after $2"; exit 1; }; }

say "bench: velka install and uninstall of the package, $INSTALL_RUNS runs each"
fresh_game
inst=() uninst=()
for _ in $(seq "$INSTALL_RUNS"); do
  inst+=("$(timed "$VELKA" install "$P/datumoj.velka" "$G")")
  uninst+=("$(timed "$VELKA" uninstall "$P/datumoj.velka" "$G")")
done
same_as "$W/old.bin" "the removals"
rss_install=$(peak "$VELKA" install "$P/datumoj.velka" "$G")
same_as "$W/new.bin" "an install"
"$VELKA" uninstall "$P/datumoj.velka" "$G" >/dev/null 2>&1
same_as "$W/old.bin" "the removal"

# Under Wine: velka.exe, and the wizard driven by the end-to-end driver.
wine_skip=
for tool in wine i686-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null 2>&1 || { wine_skip="skipped: no $tool"; break; }
done
[ -n "$wine_skip" ] || [ -n "${DISPLAY:-}" ] || command -v Xvfb >/dev/null 2>&1 || wine_skip="skipped: no Xvfb"
winst=() wuninst=() wiz_inst=() wiz_uninst=()
if [ -z "$wine_skip" ]; then
  say "bench: building velka.exe, the installer and the end-to-end driver (Release) in $BENCH/win"
  if cmake -S "$ROOT" -B "$BENCH/win" "${BENCH_GENERATOR[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
       -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=ON >/dev/null &&
     cmake --build "$BENCH/win" --parallel "${VELKO_JOBS:-4}" --target velka VelkoInstaller wizard_driver velko_marker velka_preview >/dev/null; then
    . "$ROOT/scripts/wine-lib.sh"
    prefix=$BENCH/win/bench-prefix
    velko_wine_prefix "$prefix" >/dev/null
    say "bench: velka.exe install and uninstall under Wine, $INSTALL_RUNS runs each"
    (
      export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
      # The server kept running, so that no run pays for its start.
      wineserver -p
      wine "$BENCH/win/velka/velka.exe" --help >/dev/null 2>&1 || true
      pkg=$(winepath -w "$P/datumoj.velka" 2>/dev/null) game=$(winepath -w "$G" 2>/dev/null)
      for _ in $(seq "$INSTALL_RUNS"); do
        printf 'install %s\n' "$(timed wine "$BENCH/win/velka/velka.exe" install "$pkg" "$game")"
        printf 'uninstall %s\n' "$(timed wine "$BENCH/win/velka/velka.exe" uninstall "$pkg" "$game")"
      done
      wineserver -k
    ) >"$W/wine-times.txt"
    mapfile -t winst < <(sed -n 's/^install //p' "$W/wine-times.txt")
    mapfile -t wuninst < <(sed -n 's/^uninstall //p' "$W/wine-times.txt")
    same_as "$W/old.bin" "the removals under Wine"
    say "bench: the wizard's install and removal under Wine, $INSTALL_RUNS runs each"
    scenarios=()
    for _ in $(seq "$INSTALL_RUNS"); do scenarios+=(patch); done
    if VELKO_E2E_SCENARIOS="${scenarios[*]}" VELKO_E2E_PATCH_PACKAGE="$P/datumoj.velka" VELKO_E2E_PATCH_GAME="$G" \
         VELKO_E2E_PATCH_TARGET=granda.dat VELKO_E2E_PATCHED="$W/new.bin" VELKO_E2E_UNPATCHED="$W/old.bin" \
         VELKO_E2E_PATCH_TIMEOUT=600000 \
         bash "$ROOT/tests/e2e/run_e2e.sh" "$BENCH/win" "$VELKA" "$W/e2e" >"$W/wizard.log" 2>&1; then
      mapfile -t wiz_inst < <(sed -n 's/.*info  patch install: \([0-9]*\) ms.*/\1/p' "$W/wizard.log" |
                                awk '{ printf "%.3f\n", $1 / 1000 }')
      mapfile -t wiz_uninst < <(sed -n 's/.*info  patch removal: \([0-9]*\) ms.*/\1/p' "$W/wizard.log" |
                                  awk '{ printf "%.3f\n", $1 / 1000 }')
    else
      grep -E 'FAIL|e2e:' "$W/wizard.log" >&2 || true
      wine_skip="FAILED (see $W/wizard.log)"
    fi
    rm -rf "$W/e2e/game6"
  else
    wine_skip="skipped: the Windows build failed"
  fi
fi

p=$(median "${plain[@]}") c=$(median "${checked[@]}") x=$(median "${xd[@]}") k=$(median "${copy[@]}")
row() { printf '%-50s %12s %12s  %s\n' "$@"; }
row "patch of 1 GiB, ~4 MiB rewritten" "ours" "baseline" "target"
row "patch size, bytes (xdelta3 -9 -S djw)" "$size_ours" "$size_theirs" \
  "$(awk -v a="$size_ours" -v b="$size_theirs" 'BEGIN { print a <= b ? "met" : "MISSED" }')"
row "making it, s (velka delta checks it too)" "$make_ours" "$make_theirs" ""
row "applying, s (xdelta3 -d)" "$p" "$x" "$(awk -v a="$p" -v b="$x" 'BEGIN { print a <= b ? "met" : "MISSED" }')"
row "applying, x cp ($k s)" "$(ratio "$p" "$k")" "" "$(awk -v a="$p" -v b="$k" 'BEGIN { print a <= 2 * b ? "met (<= 2)" : "MISSED (<= 2)" }')"
row "applying with both MD5 digests (filepatch), s" "$c" "" "$(ratio "$c" "$k") x cp"
row "peak RSS applying, MiB (xdelta3 -d)" "$rss_plain" "$rss_xd" \
  "$(awk -v a="$rss_plain" 'BEGIN { print a < 64 ? "met" : "MISSED" }')"
row "peak RSS applying with digests, MiB" "$rss_checked" "" \
  "$(awk -v a="$rss_checked" 'BEGIN { print a < 64 ? "met" : "MISSED" }')"
install_row() {
  local what=$1
  shift
  if [ $# -gt 0 ] && [ -n "$1" ]; then
    local m
    m=$(median "$@")
    row "$what, s" "$m" "" "$(ratio "$m" "$p") x applying, $(ratio "$m" "$c") x filepatch's; $(awk -v a="$m" -v b="$p" 'BEGIN { print a <= 2 * b ? "met (<= 2)" : "MISSED (<= 2)" }')"
  else
    row "$what, s" "-" "" "${wine_skip:-no figure}"
  fi
}
install_row "velka install (filepatch of 1 GiB)" "${inst[@]}"
install_row "velka uninstall (the reverse patch)" "${uninst[@]}"
row "peak RSS of velka install, MiB" "$rss_install" "" \
  "$(awk -v a="$rss_install" 'BEGIN { print a < 64 ? "met" : "MISSED" }')"
install_row "velka.exe install under Wine" "${winst[@]}"
install_row "velka.exe uninstall under Wine" "${wuninst[@]}"
install_row "wizard install under Wine (press to finish page)" "${wiz_inst[@]}"
install_row "wizard removal under Wine" "${wiz_uninst[@]}"
echo "load average before/after: $LOAD_BEFORE / $(cut -d' ' -f1-3 /proc/loadavg)"
