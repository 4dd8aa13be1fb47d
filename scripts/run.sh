#!/usr/bin/env bash
# The main job, from a fresh clone on a fresh Debian 12 machine: installs what is
# missing, builds velka, builds the sample translation package from samples/,
# lists it, and opens the wizard on it (under Wine; natively on Windows) with a
# sample game folder to install into. VELKO_NO_WIZARD=1 skips the wizard.
set -euo pipefail

VELKO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELKO_ROOT
. "$VELKO_ROOT/scripts/build-lib.sh"
cd "$VELKO_ROOT"

bash scripts/setup.sh
velko_configure native
velko_build native velka
velko_sample_tree native
velka=$(velko_velka native)
out=$VELKO_ROOT/build/sample
src=$out/src

mkdir -p "$out"
"$velka" build "$src/demo" --game "$src/game" -o "$out/datumoj.velka"
echo
"$velka" list "$out/datumoj.velka"
echo
echo "The sample package is $out/datumoj.velka; a sample game folder to install into is $src/game/."

# The wizard on the sample package. Its game folder, build/run/game, keeps its
# state from run to run: install in one run, remove in the next; delete it to
# start afresh. The registry names it, so the wizard proposes it at once.
run_wizard() {
  local package=$1 run=$VELKO_ROOT/build/run
  local keypath regvalue
  keypath=$(sed -n 's/^regkeypath[[:space:]]*=[[:space:]]*//p' samples/demo/Velko/agordoj.txt | tr -d '\r' | tail -n1)
  regvalue=$(sed -n 's/^regvalue[[:space:]]*=[[:space:]]*//p' samples/demo/Velko/agordoj.txt | tr -d '\r' | tail -n1)
  mkdir -p "$run/app"
  [ -d "$run/game" ] || cp -r "$src/game" "$run/game"
  case $(uname -s) in
    MINGW* | MSYS* | CYGWIN*)
      velko_configure win
      velko_build win VelkoInstaller
      cp build/win/wizard/VelkoInstaller.exe "$package/datumoj.velka" "$run/app/"
      MSYS_NO_PATHCONV=1 MSYS2_ARG_CONV_EXCL="*" reg add "HKLM\\$keypath" /v "$regvalue" /t REG_SZ /d "$(cygpath -w "$run/game")" /f >/dev/null ||
        echo "run: could not name the game folder in the registry; pick $(cygpath -w "$run/game") with Observo"
      # Through the shell, which asks for the administrator rights the program requires.
      cmd //c start "" "$(cygpath -w "$run/app/VelkoInstaller.exe")"
      echo "The wizard is open; its game folder is $(cygpath -w "$run/game")."
      return 0
      ;;
  esac
  velko_configure win -DCMAKE_TOOLCHAIN_FILE="$VELKO_ROOT/cmake/mingw-i686.cmake"
  velko_build win VelkoInstaller
  cp build/win/wizard/VelkoInstaller.exe "$package/datumoj.velka" "$run/app/"
  . "$VELKO_ROOT/scripts/wine-lib.sh"
  velko_wine_prefix "$run/wineprefix"
  export WINEPREFIX=$run/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  # The display first: Wine's first program of a session fixes the display for all.
  local headless=0
  VELKO_XVFB_PID=
  if [ -z "${DISPLAY:-}" ]; then
    velko_xvfb_start
    headless=1
  fi
  wine reg add "HKLM\\$keypath" /v "$regvalue" /t REG_SZ /d "$(winepath -w "$run/game" 2>/dev/null)" /f >/dev/null 2>&1
  wine "$run/app/VelkoInstaller.exe" &
  local pid=$! caption shot=$run/wizard.png
  caption=$(sed -n 's/^windowcaption[[:space:]]*=[[:space:]]*//p' samples/demo/Velko/agordoj.txt | tr -d '\r' | tail -n1)
  for _ in $(seq 1 150); do
    xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\"" && break
    sleep 0.2
  done
  sleep 1
  import -window root "$shot" || true
  if [ $headless -eq 1 ]; then
    # Nobody can use a window on a private display: show it, then close it.
    wine taskkill /im VelkoInstaller.exe >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
    velko_wineserver_stop "$WINEPREFIX" || true
    velko_xvfb_stop || true
    echo "The wizard ran on a private display (no DISPLAY was set); its screenshot is $shot."
    echo "Run this again where a display is set to use the wizard; its game folder is $run/game."
  else
    echo "The wizard is open on $DISPLAY; its screenshot is $shot. Its game folder is $run/game."
    wait "$pid" || true
  fi
}

if [ "${VELKO_NO_WIZARD:-0}" != 1 ]; then
  echo
  run_wizard "$out"
fi
