#!/usr/bin/env bash
# The end-to-end test of VelkoInstaller.exe under Wine, as a user meets it:
#   bash tests/e2e/run_e2e.sh WINBUILD VELKA [OUTDIR]
# WINBUILD is the Windows build folder (VelkoInstaller.exe, wizard_driver.exe,
# marker.dll), VELKA a native velka that builds the test packages from
# samples/ with velka build. OUTDIR (default WINBUILD/e2e) receives the program folders, game
# folders, a fresh Wine prefix and the screenshots (OUTDIR/shots/*.png).
# Without DISPLAY a private Xvfb is started. Exit status 0 when every check
# of the driver passed. VELKO_E2E_SCENARIOS narrows the run (default: all of
# "nopackage badpackage install removal cancel closerun errorrun store longscript
# update patch hidpi"; a scenario may be named more than once). VELKO_E2E_LONG_LINES
# (default 2000) sets the length of the script of progress messages that
# longscript runs; VELKO_E2E_LONG_SHOTS=0 keeps it from taking screenshots.
set -uo pipefail

if [ $# -lt 2 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  echo "usage: bash tests/e2e/run_e2e.sh WINBUILD VELKA [OUTDIR]"
  [ $# -ge 1 ] && [ "$1" != -h ] && [ "$1" != --help ] && exit 2
  exit 0
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/wine-lib.sh"
build=$(cd "$1" && pwd)
velka=$(realpath "$2")
out=${3:-$build/e2e}
mkdir -p "$out"
out=$(cd "$out" && pwd)

exe=$build/wizard/VelkoInstaller.exe
driver=$build/tests/e2e/wizard_driver.exe
marker=$build/tests/e2e/marker.dll
for f in "$exe" "$driver" "$marker" "$velka" "$build/tests/e2e/velka-preview.exe"; do
  [ -f "$f" ] || { echo "e2e: $f is missing; build it first" >&2; exit 2; }
done

# --- Packages: the sample, and the sample with a long install script so a
# cancel or a close lands while it runs.
rm -rf "$out/pkg" "$out/app" "$out/slowapp" "$out/nopkg" "$out/badapp" "$out/errapp" "$out/game" "$out/game2" \
       "$out/game3" "$out/notgame" "$out/shots" "$out/urls.log" "$out/prefix" "$out/storeapp" "$out/home" \
       "$out/steamlib" "$out/longapp" "$out/game4" "$out/game5" "$out/update" "$out/patchapp" "$out/game6"
mkdir -p "$out/pkg" "$out/shots"
"$velka" build "$root/samples/demo" --game "$root/samples/game" -o "$out/pkg/sample/datumoj.velka" >/dev/null ||
  { echo "e2e: sample package failed" >&2; exit 1; }
# The variants are the sample's members packed again around a changed install
# script; velka build would refuse them, as it should.
"$velka" extract "$out/pkg/sample/datumoj.velka" -C "$out/pkg/src" >/dev/null || { echo "e2e: unpacking the sample failed" >&2; exit 1; }
repack() {
  "$velka" pack -o "$1" "$out/pkg/src/Velko=Velko\\" "$out/pkg/src/traduko=traduko\\" "$out/pkg/src/forigo.velka" >/dev/null
}
cp "$out/pkg/src/Velko/skripto.txt" "$out/pkg/skripto.txt"
# A line of progress costs the wizard about 0.1 ms: enough of them keep the run
# going for a few seconds, time for the questions of a cancel.
fillers=${VELKO_E2E_FILLERS:-150000}
awk -v n="$fillers" '{ print } /lingvo\.cfg\.nova/ && !done {
       for (i = 1; i <= n; i++) print (i % 2 ? "progressmessage Kopias la tradukitajn dialogojn...\r" : "progressmessage Kopias la tradukitajn menuojn...\r")
       done = 1 }' \
  "$out/pkg/skripto.txt" >"$out/pkg/src/Velko/skripto.txt"
mkdir -p "$out/pkg/slow"
repack "$out/pkg/slow/datumoj.velka" || { echo "e2e: slow package failed" >&2; exit 1; }
# And one whose install fails half-way: a file is to be written where a folder is.
awk '{ print } /^makedir/ && !done { print "extract traduko\\lingvo.cfg : datumoj\r"; done = 1 }' \
  "$out/pkg/skripto.txt" >"$out/pkg/src/Velko/skripto.txt"
mkdir -p "$out/pkg/err"
repack "$out/pkg/err/datumoj.velka" || { echo "e2e: failing package failed" >&2; exit 1; }

# And one whose install script is nothing but progress messages, each line its own.
long_lines=${VELKO_E2E_LONG_LINES:-2000}
awk -v n="$long_lines" 'BEGIN { for (i = 1; i <= n; i++) printf "progressmessage Linio %d el %d\r\n", i, n }' \
  >"$out/pkg/src/Velko/skripto.txt"
mkdir -p "$out/pkg/long"
repack "$out/pkg/long/datumoj.velka" || { echo "e2e: long-script package failed" >&2; exit 1; }

# And one that names its game's Steam app id, while its registry value names nothing.
cp "$out/pkg/skripto.txt" "$out/pkg/src/Velko/skripto.txt"
sed -i 's/^regkeypath *=.*/regkeypath = Software\\VelkoDemo\\Nenie/' "$out/pkg/src/Velko/agordoj.txt"
printf 'steamappid = 620\n' >>"$out/pkg/src/Velko/agordoj.txt"
mkdir -p "$out/pkg/store"
repack "$out/pkg/store/datumoj.velka" || { echo "e2e: store package failed" >&2; exit 1; }

# And one whose script patches a game file: the sample with the game's table
# of texts and its translation (samples/tablo, made by velko_sample_table,
# found beside VELKA's build or named by VELKO_SAMPLE_TABLE). The patch
# benchmark names its own package instead: VELKO_E2E_PATCH_PACKAGE, with
# VELKO_E2E_PATCH_GAME (a game folder, copied), VELKO_E2E_PATCH_TARGET (the
# patched file in it, Windows separators), VELKO_E2E_PATCHED and
# VELKO_E2E_UNPATCHED (that file's bytes after the install and after the removal).
if [ -n "${VELKO_E2E_PATCH_PACKAGE:-}" ]; then
  patch_pkg=$VELKO_E2E_PATCH_PACKAGE patch_game=$VELKO_E2E_PATCH_GAME patch_target=$VELKO_E2E_PATCH_TARGET
  patched=$VELKO_E2E_PATCHED unpatched=$VELKO_E2E_UNPATCHED
else
  table=${VELKO_SAMPLE_TABLE:-$(dirname "$(dirname "$velka")")/velko_sample_table}
  [ -x "$table" ] || { echo "e2e: $table is missing; build velko_sample_table first" >&2; exit 2; }
  mkdir -p "$out/pkg/tablo/game"
  cp -r "$root/samples/demo" "$out/pkg/tablo/"
  cp -r "$root/samples/game/." "$out/pkg/tablo/game/"
  patch_game=$out/pkg/tablo/game patch_target='datumoj\tabelo.dat' patch_pkg=$out/pkg/tablo/datumoj.velka
  patched=$out/pkg/tablo/demo/traduko/datumoj/tabelo.dat unpatched=$patch_game/datumoj/tabelo.dat
  "$table" "$unpatched" "$patched" &&
    "$velka" build "$out/pkg/tablo/demo" --game "$patch_game" -o "$patch_pkg" >/dev/null 2>&1 &&
    "$velka" list "$patch_pkg" | grep -q 'tabelo\.dat\.vcdiff  (patch' ||
    { echo "e2e: the package that patches failed" >&2; exit 1; }
fi

# --- Program folders: the program beside each package, one without any, and
# DLLs named like system DLLs planted beside the program.
mkdir -p "$out/app" "$out/slowapp" "$out/nopkg" "$out/badapp" "$out/errapp" "$out/notgame"
cp "$exe" "$out/pkg/sample/datumoj.velka" "$out/app/"
cp "$exe" "$out/pkg/slow/datumoj.velka" "$out/slowapp/"
cp "$exe" "$out/pkg/err/datumoj.velka" "$out/errapp/"
mkdir -p "$out/storeapp"
cp "$exe" "$out/pkg/store/datumoj.velka" "$out/storeapp/"
cp "$exe" "$out/nopkg/"
mkdir -p "$out/longapp"
cp "$exe" "$out/pkg/long/datumoj.velka" "$out/longapp/"
mkdir -p "$out/patchapp"
cp "$exe" "$patch_pkg" "$out/patchapp/"
cp "$exe" "$out/badapp/"
head -c 3000 /dev/urandom >"$out/badapp/datumoj.velka"
planted=(msimg32 uxtheme dwmapi bcrypt)
for dll in "${planted[@]}"; do cp "$marker" "$out/app/$dll.dll"; done
cp -r "$root/samples/game" "$out/game"
cp -r "$root/samples/game" "$out/game2"
cp -r "$root/samples/game" "$out/game3"
cp -r "$root/samples/game" "$out/game4"
cp -r "$patch_game" "$out/game6"
# A game with the translation in, then updated: a listed game file and a
# translated one changed.
cp -r "$root/samples/game" "$out/game5"
"$velka" install "$out/pkg/sample/datumoj.velka" "$out/game5" >/dev/null 2>&1 ||
  { echo "e2e: installing into game5 failed" >&2; exit 1; }
mkdir -p "$out/update"
printf '[stelvojo]\r\nversio = 1.1\r\n' >"$out/update/stelvojo.ini"
printf 'lingvo = angla\r\nversio = 1.1\r\n' >"$out/update/lingvo.cfg"
cp "$out/update/stelvojo.ini" "$out/update/lingvo.cfg" "$out/game5/"
# A Linux home whose Steam lists a second library, the only place of the store
# package's game; the wizard reaches it through Wine's Z: drive.
mkdir -p "$out/home/.local/share/Steam/steamapps" "$out/steamlib/steamapps/common"
printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
  "$out/home/.local/share/Steam" "$out/steamlib" >"$out/home/.local/share/Steam/steamapps/libraryfolders.vdf"
printf '"AppState"\n{\n\t"appid"\t\t"620"\n\t"installdir"\t\t"Stelvojo"\n}\n' \
  >"$out/steamlib/steamapps/appmanifest_620.acf"
cp -r "$root/samples/game" "$out/steamlib/steamapps/common/Stelvojo"

# --- A fresh prefix, copied from one made once.
template=$build/e2e-prefix-template
velko_wine_prefix "$template" || exit 1
cp -a "$template" "$out/prefix"
export WINEPREFIX=$out/prefix WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="

VELKO_XVFB_PID=
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
  velko_wineserver_stop "$WINEPREFIX"
  velko_xvfb_stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  velko_xvfb_start || exit 1
fi

win() { winepath -w "$1" 2>/dev/null; }
setting() { sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" "$root/samples/demo/Velko/agordoj.txt" | tr -d '\r' | tail -n1; }
wine reg add "HKLM\\$(setting regkeypath)" /v "$(setting regvalue)" /t REG_SZ /d "$(win "$out/game")" /f >/dev/null 2>&1
# The links of the About box go to a script that writes them down.
cat >"$out/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$out/urls.log"
EOF
chmod +x "$out/browser.sh"
for kind in Browsers Mailers; do
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v $kind /t REG_SZ /d "$out/browser.sh" /f >/dev/null 2>&1
done

about_texts=$root/wizard/WizardTexts.h
# An About text the driver expects, as the program has it; none is a broken test.
about() {
  local v
  v=$(sed -n "s/.*$1 = \"\\(.*\\)\";/\\1/p" "$about_texts")
  [ -n "$v" ] || { echo "e2e: no $1 in $about_texts" >&2; exit 2; }
  printf '%s' "$v"
}
website=$(about WebsiteUrl) && mail=$(about MailTarget) || exit 2
cat >"$out/config.txt" <<EOF
app = $(win "$out/app")
slowapp = $(win "$out/slowapp")
badapp = $(win "$out/badapp")
errapp = $(win "$out/errapp")
storeapp = $(win "$out/storeapp")
storegame = $(win "$out/steamlib/steamapps/common/Stelvojo")
linuxhome = $out/home
requiredlist = $(win "$out/pkg/src/Velko/dosieroj.txt")
nopkg = $(win "$out/nopkg")
game = $(win "$out/game")
game2 = $(win "$out/game2")
game3 = $(win "$out/game3")
game4 = $(win "$out/game4")
game5 = $(win "$out/game5")
update = $(win "$out/update")
longapp = $(win "$out/longapp")
patchapp = $(win "$out/patchapp")
patchgame = $(win "$out/game6")
patchtarget = $patch_target
patched = $(win "$patched")
unpatched = $(win "$unpatched")
patchtimeout = ${VELKO_E2E_PATCH_TIMEOUT:-60000}
longlines = $long_lines
longshots = ${VELKO_E2E_LONG_SHOTS:-1}
notgame = $(win "$out/notgame")
original = $(win "$root/samples/game")
payload = $(win "$root/samples/demo/traduko")
settings = $(win "$root/samples/demo/Velko/agordoj.txt")
readme = $(win "$root/samples/demo/Velko/legumin.txt")
forigo = $(win "$out/pkg/sample/forigo.velka")
shots = $(win "$out/shots")
urls = $(win "$out/urls.log")
website = $website
mail = $mail
EOF

# Screenshots: the driver leaves NAME.req, this answers with NAME.png and NAME.done.
(
  while :; do
    for req in "$out"/shots/*.req; do
      [ -e "$req" ] || continue
      name=$(basename "$req" .req)
      import -window root "$out/shots/$name.png" 2>/dev/null
      rm -f "$req"
      : >"$out/shots/$name.done"
    done
    sleep 0.1
  done
) &
watcher=$!

# A native DLL would be preferred to Wine's own wherever the search finds one.
scenarios=(${VELKO_E2E_SCENARIOS:-nopackage badpackage install removal cancel closerun errorrun store longscript update patch hidpi})
normal=() hidpi=0
for s in "${scenarios[@]}"; do
  if [ "$s" = hidpi ]; then hidpi=1; else normal+=("$s"); fi
done
status=0
if [ ${#normal[@]} -gt 0 ]; then
  WINEDLLOVERRIDES="mscoree=;mshtml=;$(IFS=,; echo "${planted[*]}")=n,b" \
    wine "$driver" "$(win "$out/config.txt")" "${normal[@]}" || status=1
fi
# The same program on a 144-DPI screen.
if [ $hidpi -eq 1 ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  velko_wineserver_stop "$WINEPREFIX"
  wine "$driver" "$(win "$out/config.txt")" hidpi || status=1
fi

# velka preview of the sample package: every page pictured by the installer,
# the finish animation as an animated PNG.
if [ -z "${VELKO_E2E_SCENARIOS:-}" ]; then
  rm -rf "$out/preview" "$out/preview-victim"
  # Links planted where the pictures go are replaced, never written through.
  mkdir -p "$out/preview" "$out/preview-victim"
  echo precious >"$out/preview-victim/kept.txt"
  ln -s "$out/preview-victim/kept.txt" "$out/preview/01-folder.png"
  ln -s "$out/preview-victim/kept.txt" "$out/preview/07-finish-animation.png"
  ln -s "$out/preview-victim" "$out/preview/frames"
  if "$velka" preview "$out/pkg/sample/datumoj.velka" -o "$out/preview" --game "$root/samples/game" \
       --installer "$exe" --driver "$build/tests/e2e/velka-preview.exe" --wine-prefix "$WINEPREFIX" >/dev/null; then
    for shot in 01-folder 02-about 03-folder-chosen 04-readme 05-progress 06-question-cancel 07-finish \
                07-finish-animation 08-removal-folder 09-question-removal 10-removal-finish; do
      head -c 8 "$out/preview/$shot.png" 2>/dev/null | grep -q PNG || { echo "e2e: the preview lacks $shot.png" >&2; status=1; }
    done
    grep -q acTL "$out/preview/07-finish-animation.png" || { echo "e2e: the finish animation is no animated PNG" >&2; status=1; }
    if [ "$(cat "$out/preview-victim/kept.txt")" != precious ] || [ "$(ls "$out/preview-victim")" != kept.txt ] ||
       [ -L "$out/preview/01-folder.png" ]; then
      echo "e2e: the preview wrote through a link planted in its output folder" >&2
      status=1
    fi
    echo "e2e: preview pictures in $out/preview/"
  else
    echo "e2e: velka preview failed" >&2
    status=1
  fi
fi

# velka preview without --game of a package that patches a game file and
# shows Chinese: the stand-in takes the patch in place of the file it would
# patch, and the prefix's UI font gets the machine's CJK font (if there is one).
if [ -z "${VELKO_E2E_SCENARIOS:-}" ]; then
  zh=$out/pkg/zh
  rm -rf "$zh" "$out/preview-zh"
  mkdir -p "$zh" "$out/preview-zh"
  cp -r "$out/pkg/src" "$zh/src"
  printf 'stelvojo = tradukita\r\n' >"$zh/stelvojo.ini"
  printf 'maincaption = \xe6\xac\xa2\xe8\xbf\x8e\r\n' >>"$zh/src/Velko/agordoj.txt"
  awk '/^extract forigo\.velka/ { print "filepatch traduko\\stelvojo.ini.vcdiff : stelvojo.ini\r" } { print }' \
    "$out/pkg/src/Velko/skripto.txt" >"$zh/src/Velko/skripto.txt"
  if "$velka" delta "$root/samples/game/stelvojo.ini" "$zh/stelvojo.ini" -o "$zh/src/traduko/stelvojo.ini.vcdiff" \
       --digests "$zh/src/traduko/stelvojo.ini.vcdiff.md5" >/dev/null &&
     "$velka" pack -o "$zh/datumoj.velka" "$zh/src/Velko=Velko\\" "$zh/src/traduko=traduko\\" "$zh/src/forigo.velka" >/dev/null &&
     "$velka" preview "$zh/datumoj.velka" -o "$out/preview-zh" --installer "$exe" \
       --driver "$build/tests/e2e/velka-preview.exe" --wine-prefix "$WINEPREFIX" >/dev/null 2>"$zh/err"; then
    grep -q "velka: note: without --game the filepatch line writes its patch" "$zh/err" ||
      { echo "e2e: the preview without a game did not tell of its stand-in patches" >&2; status=1; }
    head -c 8 "$out/preview-zh/10-removal-finish.png" 2>/dev/null | grep -q PNG ||
      { echo "e2e: the preview without a game lacks its removal" >&2; status=1; }
    if [ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] &&
       ! grep -q 'w\\0q\\0y\|wqy-microhei' "$WINEPREFIX/system.reg"; then
      echo "e2e: the preview's prefix has no link to the CJK font" >&2
      status=1
    fi
    echo "e2e: preview pictures without a game in $out/preview-zh/"
  else
    echo "e2e: velka preview without a game failed: $(cat "$zh/err" 2>/dev/null)" >&2
    status=1
  fi
fi

rm -f "$out"/shots/*.done
echo "e2e: screenshots in $out/shots/"
if [ $status -eq 0 ]; then echo "e2e: PASSED"; else echo "e2e: FAILED"; fi
exit $status
