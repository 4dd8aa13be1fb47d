#!/usr/bin/env bash
# The speed and memory benchmark of velka and the installer; see bench/README.md.
#   bash bench/run.sh          everything, one table
#   bash bench/run.sh wizard   only the wizard's long-script time
#   bash bench/run.sh patch    only the patches of a 1 GiB file (bench/patch.sh)
# Builds what it needs under build/bench, makes its corpora there (about 300 MB
# of many files, a 95 MB mix of large files, one 500 MB game archive, and one
# 1.5 GiB file), and prints one table. RUNS=N sets how many timed runs packing
# takes (default 5; extracting and checking, being quick, take twice as many;
# the 500 MB member takes RUNS); the median is shown. WIZARD_RUNS=N (default 3)
# sets the runs of the wizard; without Wine, Xvfb or MinGW-w64 its row says so.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
RUNS=${RUNS:-5}
WIZARD_RUNS=${WIZARD_RUNS:-3}
CORES=$(nproc)
W=$BENCH/work

ONLY=all
case "${1:-}" in
  "") ;;
  wizard) ONLY=wizard ;;
  registry) exec bash "$ROOT/bench/registry.sh" ;;
  patch) exec bash "$(dirname "${BASH_SOURCE[0]}")/patch.sh" ;;
  -h|--help) echo "usage: bash bench/run.sh [wizard|patch|registry]"; exit 0 ;;
  *) echo "usage: bash bench/run.sh [wizard|patch|registry]" >&2; exit 2 ;;
esac

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "bench: '$1' is missing (Debian: apt-get install $2)" >&2; exit 1; }
}
need cmake cmake
if [ "$ONLY" = all ]; then
  # The yardstick that the build itself does not need: installed here when it is missing.
  bench_install pigz
  need pigz pigz
  need md5sum coreutils
  need tar tar
  bench_need_time
fi

say() { printf '%s\n' "$*" >&2; }

# --- build ------------------------------------------------------------------
say "bench: building velka and the benchmark's helpers in $BENCH/build"
# The wizard's run goes through the end-to-end test, whose sample patches the
# table velko_sample_table makes.
if [ "$ONLY" = all ]; then
  bench_build velka velko_sample_table velko_bench_corpus velko_inflate_baseline
else
  bench_build velka velko_sample_table
fi
VELKA=$BENCH/build/velka/velka
MAKE_CORPUS=$BENCH/build/bench/velko_bench_corpus
INFLATE=$BENCH/build/bench/velko_inflate_baseline
mkdir -p "$W"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN { ok = op == ">=" ? v >= t : v < t; print ok ? "met" : "MISSED" }'; }
row() { printf '%-52s %10s %10s %7s  %-7s %s\n' "$@"; }

# --- 6. the wizard's long-script time -----------------------------------------
# VelkoInstaller.exe (Release) under Wine and Xvfb, driven by the end-to-end
# driver through an install whose script is 10,000 progressmessage lines, each
# a text of its own; timed from the press of the install button to the finish
# page. Sets WIZ_S (the median in seconds) or WIZ_SKIP (why there is none).
WIZ_LINES=10000
wizard_time() {
  WIZ_S= WIZ_SKIP=
  local tool
  for tool in wine i686-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null 2>&1 || { WIZ_SKIP="skipped: no $tool"; return 0; }
  done
  if [ -z "${DISPLAY:-}" ] && ! command -v Xvfb >/dev/null 2>&1; then WIZ_SKIP="skipped: no Xvfb"; return 0; fi
  say "bench: building the installer and the end-to-end driver in $BENCH/win"
  if ! { cmake -S "$ROOT" -B "$BENCH/win" "${BENCH_GENERATOR[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
           -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=ON >/dev/null &&
         cmake --build "$BENCH/win" --target VelkoInstaller wizard_driver velko_marker velka_preview >/dev/null; }; then
    WIZ_SKIP="skipped: the Windows build failed"
    return 0
  fi
  say "bench: 6/6 the wizard: $WIZARD_RUNS installs of $WIZ_LINES progressmessage lines under Wine"
  local scenarios=() log=$W/wizard.log times=()
  for _ in $(seq "$WIZARD_RUNS"); do scenarios+=(longscript); done
  if ! VELKO_E2E_SCENARIOS="${scenarios[*]}" VELKO_E2E_LONG_LINES=$WIZ_LINES VELKO_E2E_LONG_SHOTS=0 \
       bash "$ROOT/tests/e2e/run_e2e.sh" "$BENCH/win" "$VELKA" "$W/e2e" >"$log" 2>&1; then
    grep -E 'FAIL|e2e:' "$log" >&2 || true
    WIZ_SKIP="FAILED (see $log)"
    return 0
  fi
  mapfile -t times < <(sed -n 's/.*long script: [0-9]* lines in \([0-9]*\) ms.*/\1/p' "$log")
  [ ${#times[@]} -gt 0 ] || { WIZ_SKIP="FAILED: no time in $log"; return 0; }
  WIZ_S=$(awk -v ms="$(median "${times[@]}")" 'BEGIN { printf "%.2f", ms / 1000 }')
}
wizard_row() {
  if [ -n "$WIZ_S" ]; then
    row "6 wizard: 10,000 progressmessage lines under Wine" "${WIZ_S}s" "" "" "< 3" "$(verdict "$WIZ_S" "<" 3)"
  else
    row "6 wizard: 10,000 progressmessage lines under Wine" "-" "" "" "< 3" "$WIZ_SKIP"
  fi
}

if [ "$ONLY" = wizard ]; then
  LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)
  wizard_time
  echo
  echo "VelkoInstaller benchmark (the wizard only), $(date -u '+%Y-%m-%d %H:%M UTC'), $CORES cores, median of $WIZARD_RUNS runs"
  echo "load average (1 min) before the timed runs: $LOAD_BEFORE, after: $(cut -d' ' -f1 /proc/loadavg)"
  echo
  row "" "ours" "baseline" "ratio" "target" ""
  wizard_row
  exit 0
fi

# --- corpus -----------------------------------------------------------------
if [ ! -f "$W/corpus.done" ]; then
  say "bench: making the corpus in $W/corpus"
  rm -rf "$W/corpus"
  "$MAKE_CORPUS" "$W/corpus"
  touch "$W/corpus.done"
fi
if [ ! -f "$W/mix.done" ]; then
  say "bench: making the mix of large files in $W/mix"
  rm -rf "$W/mix"
  "$MAKE_CORPUS" --mix "$W/mix"
  touch "$W/mix.done"
fi
if [ ! -f "$W/one.done" ]; then
  say "bench: making the 500 MB game archive $W/one/ludo.pak"
  mkdir -p "$W/one"
  "$MAKE_CORPUS" --archive "$W/one/ludo.pak" 500
  touch "$W/one.done"
fi
if [ ! -f "$W/big.done" ]; then
  say "bench: making the 1.5 GiB file $W/big/granda.txt"
  mkdir -p "$W/big"
  "$MAKE_CORPUS" --big "$W/big/granda.txt" 1536
  touch "$W/big.done"
fi
CORPUS_BYTES=$(du -sb "$W/corpus" | cut -f1)
CORPUS_FILES=$(find "$W/corpus" -type f | wc -l)

# The required-files list of the whole corpus, in a data package made from the
# demo package's own members.
(cd "$W/corpus" && find . -type f -printf '%P\0' | sort -z) >"$W/files.lst"
rm -rf "$W/pkg" && mkdir -p "$W/pkg" && cp -r "$ROOT/samples/demo/Velko" "$W/pkg/Velko"
(cd "$W/corpus" && xargs -0 -a "$W/files.lst" md5sum) |
  awk '{ h = toupper($1); p = $2; gsub("/", "\\", p); printf "%s = %s\r\n", p, h }' >"$W/pkg/Velko/dosieroj.txt"
grep -q '^requiredfiles = dosieroj.txt' "$W/pkg/Velko/agordoj.txt" ||
  { echo "bench: the demo settings no longer name dosieroj.txt" >&2; exit 1; }
# The demo project's scripts are generated at build time; the check needs none.
for script in skripto.txt nuligo.txt; do [ -f "$W/pkg/Velko/$script" ] || : >"$W/pkg/Velko/$script"; done
"$VELKA" pack -o "$W/kontrolo.velka" "$W/pkg/Velko=Velko\\"

# --- timing helpers ---------------------------------------------------------
now() { date +%s%N; }
# Seconds that the command takes, its output thrown away.
timed() {
  local s e
  s=$(now)
  "$@" >/dev/null 2>"$W/err.txt" || { cat "$W/err.txt" >&2; exit 1; }
  e=$(now)
  awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The median of the ratios a[i] / b[i] of runs made back to back, which holds
# while the machine's speed drifts: pairratio "${a[*]}" "${b[*]}".
pairratio() {
  local -a a=($1) b=($2) r=()
  local i
  for i in "${!a[@]}"; do r+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f", x / y }')"); done
  awk -v m="$(median "${r[@]}")" 'BEGIN { printf "%.2f", m }'
}
# Peak resident set size of the command in MiB.
peak() {
  /usr/bin/time -f %M -o "$W/rss.txt" "$@" >/dev/null 2>"$W/err.txt" || { cat "$W/err.txt" >&2; exit 1; }
  awk '{ printf "%.1f", $1 / 1024 }' "$W/rss.txt"
}

md5sum_all() { (cd "$W/corpus" && xargs -0 -a "$W/files.lst" md5sum >/dev/null); }

LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)

# --- 1, 2. pack and extract, one corpus shape after another ---------------------
# shape NAME DIR RUNS: packs DIR RUNS times beside tar | pigz, compares the
# sizes, and extracts the archive 2 x RUNS times beside the inflate-only
# baseline; leaves its figures in variables named after NAME.
shape() {
  local name=$1 dir=$2 runs=$3 po=() pp=() eo=() eb=() ew=() s e inflated
  local base
  base=$(basename "$dir")
  for _ in $(seq "$runs"); do
    po+=("$(timed "$VELKA" pack -o "$W/$name.velka" "$dir")")
    pp+=("$(timed sh -c "tar -C '$(dirname "$dir")' -cf - '$base' | pigz -9 -p $CORES >'$W/$name.tar.gz'")")
  done
  printf -v "P_OURS_$name" '%s' "$(median "${po[@]}")"
  printf -v "P_PIGZ_$name" '%s' "$(median "${pp[@]}")"
  printf -v "R_PACK_$name" '%s' "$(pairratio "${pp[*]}" "${po[*]}")"
  printf -v "SIZE_$name" '%s' "$(awk -v a="$(stat -c %s "$W/$name.velka")" -v b="$(stat -c %s "$W/$name.tar.gz")" \
    'BEGIN { printf "%+.2f", (a / b - 1) * 100 }')"
  rm -rf "$W/x"
  "$VELKA" extract "$W/$name.velka" -C "$W/x" >/dev/null  # once untimed, as the others were warmed up
  for _ in $(seq $((runs * 2))); do
    rm -rf "$W/x"
    eo+=("$(timed "$VELKA" extract "$W/$name.velka" -C "$W/x")")
    s=$(now)
    inflated=$("$INFLATE" "$W/$name.velka")
    e=$(now)
    eb+=("$(awk -v t="${inflated%% *}" 'BEGIN { printf "%.3f", t }')")
    ew+=("$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
  done
  if diff -rq "$W/x" "$dir" >/dev/null; then printf -v "EQUAL_$name" yes; else printf -v "EQUAL_$name" NO; fi
  rm -rf "$W/x" "$W/$name.tar.gz"
  printf -v "E_OURS_$name" '%s' "$(median "${eo[@]}")"
  printf -v "E_BASE_$name" '%s' "$(median "${eb[@]}")"
  printf -v "R_EXT_$name" '%s' "$(pairratio "${eb[*]}" "${eo[*]}")"
  printf -v "R_EXTW_$name" '%s' "$(pairratio "${ew[*]}" "${eo[*]}")"
}

say "bench: 1-2/6 packing and extracting: many files ($RUNS runs each)"
shape many "$W/corpus" "$RUNS"
say "bench: 1-2/6 packing and extracting: a mix of large files"
shape mix "$W/mix" "$RUNS"
say "bench: 1-2/6 packing and extracting: one 500 MB member"
shape one "$W/one" "$(( (RUNS + 1) / 2 ))"
say "bench: packing with -j 1 (the many files and the mix)"
pack_one=$(timed "$VELKA" pack -j 1 -o "$W/corpus-j1.velka" "$W/corpus")
if cmp -s "$W/many.velka" "$W/corpus-j1.velka"; then identical=yes; else identical=NO; fi
mix_one=$(timed "$VELKA" pack -j 1 -o "$W/mix-j1.velka" "$W/mix")
if cmp -s "$W/mix.velka" "$W/mix-j1.velka"; then mix_identical=yes; else mix_identical=NO; fi
rm -f "$W/corpus-j1.velka" "$W/mix-j1.velka" "$W/one.velka" "$W/many.velka" "$W/mix.velka"

# --- 3. check ---------------------------------------------------------------
say "bench: 3/6 checking"
"$VELKA" check "$W/kontrolo.velka" "$W/corpus" >/dev/null || { echo "bench: the corpus fails its own check" >&2; exit 1; }
md5sum_all
chk_one=() chk_all=() chk_md5=()
for _ in $(seq $((RUNS * 2))); do
  chk_one+=("$(timed "$VELKA" check -j 1 "$W/kontrolo.velka" "$W/corpus")")
  chk_all+=("$(timed "$VELKA" check "$W/kontrolo.velka" "$W/corpus")")
  chk_md5+=("$(timed md5sum_all)")
done
C_ONE=$(median "${chk_one[@]}")
C_ALL=$(median "${chk_all[@]}")
C_MD5=$(median "${chk_md5[@]}")

# --- 4. memory --------------------------------------------------------------
say "bench: 4/6 peak memory (packs and extracts the 1.5 GiB file once)"
M_PACK=$(peak "$VELKA" pack -o "$W/corpus.velka" "$W/corpus")
M_PACKBIG=$(peak "$VELKA" pack -o "$W/granda.velka" "$W/big/granda.txt")
rm -rf "$W/xbig"
M_EXTBIG=$(peak "$VELKA" extract "$W/granda.velka" -C "$W/xbig")
if cmp -s "$W/xbig/granda.txt" "$W/big/granda.txt"; then bigok=yes; else bigok=NO; fi
rm -rf "$W/xbig" "$W/granda.velka"
M_CHECK=$(peak "$VELKA" check "$W/kontrolo.velka" "$W/corpus")

# --- 5. installer size ------------------------------------------------------
say "bench: 5/6 installer size"
EXE=$ROOT/build/win/wizard/VelkoInstaller.exe
if [ ! -f "$EXE" ] && command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1; then
  say "bench: no build/win; building the installer in $BENCH/win"
  cmake -S "$ROOT" -B "$BENCH/win" "${BENCH_GENERATOR[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null &&
    cmake --build "$BENCH/win" --target VelkoInstaller >/dev/null && EXE=$BENCH/win/wizard/VelkoInstaller.exe
fi
if [ -f "$EXE" ]; then EXE_KIB=$(( $(stat -c %s "$EXE") / 1024 )); else EXE_KIB=; fi

# --- 6. the wizard ----------------------------------------------------------
wizard_time

# --- table ------------------------------------------------------------------
MB=$(awk -v b="$CORPUS_BYTES" 'BEGIN { printf "%.0f", b / 1e6 }')
MIX_MB=$(du -sb "$W/mix" | awk '{ printf "%.0f", $1 / 1e6 }')
R_CHK=$(pairratio "${chk_md5[*]}" "${chk_one[*]}")
S_CHK=$(pairratio "${chk_one[*]}" "${chk_all[*]}")
echo
echo "VelkoInstaller benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $CORES cores, medians of $RUNS runs (pack) and $((RUNS * 2)) (extract, check)"
echo "load average (1 min) before the timed runs: $LOAD_BEFORE, after: $(cut -d' ' -f1 /proc/loadavg)"
echo
row "" "ours" "baseline" "ratio" "target" ""
for n in many mix one; do
  case $n in
    many) label="many files ($MB MB in $CORPUS_FILES files)" et=3 ;;
    mix) label="a mix ($MIX_MB MB: 25 MB text, six 10 MB binaries)" et=0 ;;
    one) label="one 500 MB game archive" et=0.95 ;;
  esac
  po=P_OURS_$n pp=P_PIGZ_$n rp=R_PACK_$n sz=SIZE_$n eo=E_OURS_$n eb=E_BASE_$n re=R_EXT_$n rw=R_EXTW_$n eq=EQUAL_$n
  echo "$label"
  row "1 pack on $CORES threads vs tar | pigz -9 -p $CORES" "${!po}s" "${!pp}s" "${!rp}" ">= 1.0" "$(verdict "${!rp}" ">=" 1.0)"
  row "  archive size against pigz's" "${!sz}%" "" "" "< +0.5%" "$(verdict "${!sz}" "<" 0.5)"
  if [ "$et" = 0 ]; then
    row "2 extract all vs zlib inflating from memory only" "${!eo}s" "${!eb}s" "${!re}" "" ""
  else
    row "2 extract all vs zlib inflating from memory only" "${!eo}s" "${!eb}s" "${!re}" ">= $et" "$(verdict "${!re}" ">=" "$et")"
  fi
  row "  the same vs the baseline's whole run" "${!eo}s" "" "${!rw}" "" "(reading the archive into memory too); files equal: ${!eq}"
done
row "  pack -j 1 of the many files" "${pack_one}s" "" "$(ratio "$pack_one" "$P_OURS_many")x" "" "speed-up of $CORES threads; same bytes: $identical"
row "  pack -j 1 of the mix" "${mix_one}s" "" "$(ratio "$mix_one" "$P_OURS_mix")x" "" "speed-up of $CORES threads; same bytes: $mix_identical"
row "3 check -j 1 vs md5sum" "${C_ONE}s" "${C_MD5}s" "$R_CHK" ">= 1.0" "$(verdict "$R_CHK" ">=" 1.0)"
row "  check on $CORES threads" "${C_ALL}s" "" "${S_CHK}x" "" "speed-up over -j 1"
row "4 peak RSS: pack the corpus" "${M_PACK}MiB" "" "" "< 64" "$(verdict "$M_PACK" "<" 64)"
row "  pack one 1.5 GiB member" "${M_PACKBIG}MiB" "" "" "< 64" "$(verdict "$M_PACKBIG" "<" 64)"
row "  extract that 1.5 GiB member" "${M_EXTBIG}MiB" "" "" "< 64" "$(verdict "$M_EXTBIG" "<" 64); equal: $bigok"
row "  check the corpus" "${M_CHECK}MiB" "" "" "< 64" "$(verdict "$M_CHECK" "<" 64)"
if [ -n "$EXE_KIB" ]; then
  row "5 VelkoInstaller.exe" "${EXE_KIB}KiB" "" "" "< 1024" "$(verdict "$EXE_KIB" "<" 1024)"
else
  row "5 VelkoInstaller.exe" "-" "" "" "< 1024" "not built (no MinGW-w64)"
fi
wizard_row
echo
echo "Times are medians. Ratios are throughput ours/baseline: the median over runs made back to back of"
echo "baseline time / our time. Speed-ups are -j 1 time / $CORES-thread time."
