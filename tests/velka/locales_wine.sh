#!/usr/bin/env bash
# velka.exe under Wine in the locales players have: a project with accented
# names (code page 1252) and one with Chinese names (936) build to the same
# bytes under each locale, and install every file and remove it under each.
#   bash tests/velka/locales_wine.sh VELKA.EXE PREFIX
# A Windows process takes its code page from the locale Wine starts in, and
# its children keep the parent's: so each locale is a start of its own here.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: locales_wine.sh VELKA.EXE PREFIX" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
velka=$(realpath "$1")
prefix=$2
# Wine reads file names in the Unix locale's character set: one the machine
# has not made reads them as ASCII (scripts/setup.sh makes these).
locales=()
for l in C.UTF-8 zh_CN.UTF-8 de_DE.UTF-8; do
  if locale -a 2>/dev/null | grep -qix "${l%%.*}.utf8"; then locales+=("$l"); else echo "locales: $l skipped: not made on this machine"; fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-locales.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }
in_locale() {
  local locale=$1
  shift
  LANG=$locale LC_ALL=$locale "$root/scripts/wine-run.sh" --prefix "$prefix" "$velka" "$@"
}

mkdir -p "$work/game/data"
printf 'original\r\n' >"$work/game/data/main.dat"
in_locale C.UTF-8 new "$(winpath "$work/template")" >/dev/null || { echo "velka new failed" >&2; exit 1; }

# One project: its folder, its options, its files.
check_project() {
  local name=$1 folder=$2 options=$3
  shift 3
  local p=$work/$name install="allowcancel true"$'\r\n'"makedir $folder"$'\r\n' undo="" f
  cp -r "$work/template" "$p"
  mkdir -p "$p/traduko/$folder"
  for f in "$@"; do
    printf '%s tradukita\r\n' "$f" >"$p/traduko/$folder/$f"
    install+="extract traduko\\$folder\\$f : $folder\\$f"$'\r\n'
    undo+="filedelete $folder\\$f"$'\r\n'
  done
  install+="extract forigo.velka : forigo.velka"$'\r\n'
  undo+="deletedir $folder"$'\r\n'"filedelete forigo.velka"$'\r\n'
  printf '%s' "$install" >"$p/Velko/skripto.txt"
  printf '%s' "$undo" >"$p/Velko/nuligo.txt"
  printf "%s" "$undo" >"$p/forigo.txt"
  printf 'data\\main.dat\r\n' >"$p/Velko/dosieroj.txt"
  local locale first="" pkg=$work/$name.velka
  for locale in "${locales[@]}"; do
    # shellcheck disable=SC2086
    in_locale "$locale" build "$(winpath "$p")" --game "$(winpath "$work/game")" $options -o "$(winpath "$pkg")" \
      >"$work/log" 2>&1 || { fail "$name: build under $locale"; cat "$work/log" >&2; continue; }
    if [ -z "$first" ]; then
      cp "$pkg" "$work/$name.first"
      first=$locale
    elif ! cmp -s "$pkg" "$work/$name.first"; then
      fail "$name: the package built under $locale differs from the one built under $first"
    fi
  done
  for locale in "${locales[@]}"; do
    in_locale "$locale" install "$(winpath "$pkg")" "$(winpath "$work/game")" >"$work/log" 2>&1 ||
      { fail "$name: install under $locale"; cat "$work/log" >&2; continue; }
    for f in "$@"; do
      [ "$(cat "$work/game/$folder/$f" 2>/dev/null)" = "$f tradukita"$'\r' ] ||
        fail "$name: $folder/$f not written by the install under $locale"
    done
    in_locale "$locale" uninstall "$(winpath "$pkg")" "$(winpath "$work/game")" >"$work/log" 2>&1 ||
      { fail "$name: uninstall under $locale"; cat "$work/log" >&2; }
    [ "$(cd "$work/game" && find . | sort | tr '\n' ' ')" = ". ./data ./data/main.dat " ] ||
      fail "$name: the removal under $locale left $(cd "$work/game" && find . | sort | tr '\n' ' ')"
  done
}

check_project accents "Menü" "" "café.txt" "Übersicht à la carte.txt"
check_project chinese "数据" "--codepage 936" "汉化说明.txt" "字体.dat"
[ "$failed" = 0 ] && echo "locales: every package built alike and installed under ${locales[*]}"
exit "$failed"
