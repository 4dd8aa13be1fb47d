#!/usr/bin/env bash
# The speed and memory benchmark of velka and the installer; see bench/README.md.
#   bash bench/run.sh
# Builds what it needs under build/bench, makes its corpus there (about 300 MB,
# plus one 1.5 GiB file), and prints one table. RUNS=N sets how many timed runs
# packing takes (default 5; extracting and checking, being quick, take twice as
# many); the median is shown.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=${VELKO_BENCH_DIR:-$ROOT/build/bench}
RUNS=${RUNS:-5}
CORES=$(nproc)
W=$BENCH/work

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "bench: '$1' is missing (Debian: apt-get install $2)" >&2; exit 1; }
}
need cmake cmake
need pigz pigz
need md5sum coreutils
need tar tar
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 1; }

say() { printf '%s\n' "$*" >&2; }

# --- build ------------------------------------------------------------------
say "bench: building velka and the benchmark's helpers in $BENCH/build"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$ROOT" -B "$BENCH/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null
cmake --build "$BENCH/build" --target velka velko_bench_corpus velko_inflate_baseline >/dev/null
VELKA=$BENCH/build/velka/velka
MAKE_CORPUS=$BENCH/build/bench/velko_bench_corpus
INFLATE=$BENCH/build/bench/velko_inflate_baseline

# --- corpus -----------------------------------------------------------------
mkdir -p "$W"
if [ ! -f "$W/corpus.done" ]; then
  say "bench: making the corpus in $W/corpus"
  rm -rf "$W/corpus"
  "$MAKE_CORPUS" "$W/corpus"
  touch "$W/corpus.done"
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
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
verdict() { awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN { ok = op == ">=" ? v >= t : v < t; print ok ? "met" : "MISSED" }'; }

pigz_pack() { tar -C "$W" -cf - corpus | pigz -9 -p "$CORES" >"$W/corpus.tar.gz"; }
clean_extract() { rm -rf "$W/x"; }
md5sum_all() { (cd "$W/corpus" && xargs -0 -a "$W/files.lst" md5sum >/dev/null); }

LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)

# --- 1. pack ----------------------------------------------------------------
say "bench: 1/5 packing ($RUNS runs each, then one run with -j 1)"
pack_ours=() pack_pigz=()
for _ in $(seq "$RUNS"); do
  pack_ours+=("$(timed "$VELKA" pack -o "$W/corpus.velka" "$W/corpus")")
  pack_pigz+=("$(timed pigz_pack)")
done
pack_one=$(timed "$VELKA" pack -j 1 -o "$W/corpus-j1.velka" "$W/corpus")
if cmp -s "$W/corpus.velka" "$W/corpus-j1.velka"; then identical=yes; else identical=NO; fi
P_OURS=$(median "${pack_ours[@]}")
P_PIGZ=$(median "${pack_pigz[@]}")

# --- 2. extract -------------------------------------------------------------
say "bench: 2/5 extracting"
clean_extract
"$VELKA" extract "$W/corpus.velka" -C "$W/x" >/dev/null  # once untimed, as the others were warmed up
ext_ours=() ext_base=() ext_whole=()
for _ in $(seq $((RUNS * 2))); do
  clean_extract
  ext_ours+=("$(timed "$VELKA" extract "$W/corpus.velka" -C "$W/x")")
  s=$(now)
  inflated=$("$INFLATE" "$W/corpus.velka")
  e=$(now)
  ext_base+=("$(awk -v t="${inflated%% *}" 'BEGIN { printf "%.3f", t }')")
  ext_whole+=("$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
done
if diff -rq "$W/x" "$W/corpus" >/dev/null; then extracted=yes; else extracted=NO; fi
clean_extract
E_OURS=$(median "${ext_ours[@]}")
E_BASE=$(median "${ext_base[@]}")
E_WHOLE=$(median "${ext_whole[@]}")

# --- 3. check ---------------------------------------------------------------
say "bench: 3/5 checking"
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
say "bench: 4/5 peak memory (packs and extracts the 1.5 GiB file once)"
M_PACK=$(peak "$VELKA" pack -o "$W/corpus.velka" "$W/corpus")
M_PACKBIG=$(peak "$VELKA" pack -o "$W/granda.velka" "$W/big/granda.txt")
rm -rf "$W/xbig"
M_EXTBIG=$(peak "$VELKA" extract "$W/granda.velka" -C "$W/xbig")
if cmp -s "$W/xbig/granda.txt" "$W/big/granda.txt"; then bigok=yes; else bigok=NO; fi
rm -rf "$W/xbig" "$W/granda.velka"
M_CHECK=$(peak "$VELKA" check "$W/kontrolo.velka" "$W/corpus")

# --- 5. installer size ------------------------------------------------------
say "bench: 5/5 installer size"
EXE=$ROOT/build/win/wizard/VelkoInstaller.exe
if [ ! -f "$EXE" ] && command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1; then
  say "bench: no build/win; building the installer in $BENCH/win"
  cmake -S "$ROOT" -B "$BENCH/win" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null &&
    cmake --build "$BENCH/win" --target VelkoInstaller >/dev/null && EXE=$BENCH/win/wizard/VelkoInstaller.exe
fi
if [ -f "$EXE" ]; then EXE_KIB=$(( $(stat -c %s "$EXE") / 1024 )); else EXE_KIB=; fi

# --- table ------------------------------------------------------------------
MB=$(awk -v b="$CORPUS_BYTES" 'BEGIN { printf "%.0f", b / 1e6 }')
R_PACK=$(pairratio "${pack_pigz[*]}" "${pack_ours[*]}")
R_EXT=$(pairratio "${ext_base[*]}" "${ext_ours[*]}")
R_EXTW=$(pairratio "${ext_whole[*]}" "${ext_ours[*]}")
R_CHK=$(pairratio "${chk_md5[*]}" "${chk_one[*]}")
S_CHK=$(pairratio "${chk_one[*]}" "${chk_all[*]}")
row() { printf '%-52s %10s %10s %7s  %-7s %s\n' "$@"; }
echo
echo "VelkoInstaller benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $CORES cores, medians of $RUNS runs (pack) and $((RUNS * 2)) (extract, check)"
echo "corpus: $MB MB in $CORPUS_FILES files (text, binary tables, incompressible; 4 large, 2 empty)"
echo "load average (1 min) before the timed runs: $LOAD_BEFORE, after: $(cut -d' ' -f1 /proc/loadavg)"
echo
row "" "ours" "baseline" "ratio" "target" ""
row "1 pack, zlib 9 on $CORES threads vs tar | pigz -9 -p $CORES" "${P_OURS}s" "${P_PIGZ}s" "$R_PACK" ">= 0.8" "$(verdict "$R_PACK" ">=" 0.8)"
row "  pack -j 1 (one thread)" "${pack_one}s" "" "$(ratio "$pack_one" "$P_OURS")x" "" "speed-up of $CORES threads; same bytes: $identical"
row "2 extract all vs zlib inflating from memory only" "${E_OURS}s" "${E_BASE}s" "$R_EXT" ">= 0.9" "$(verdict "$R_EXT" ">=" 0.9)"
row "  the same vs the baseline's whole run" "${E_OURS}s" "${E_WHOLE}s" "$R_EXTW" "" "(reading the archive into memory too)"
row "" "" "" "" "" "files equal the corpus: $extracted"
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
echo
echo "Times are medians. Ratios are throughput ours/baseline: the median over runs made back to back of"
echo "baseline time / our time. Speed-ups are -j 1 time / $CORES-thread time."
