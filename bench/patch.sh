#!/usr/bin/env bash
# The patch benchmark (bash bench/run.sh patch): a 1 GiB game-like file and a
# copy of it with about 4 MiB of texts rewritten in 512 scattered places.
#   patch size:  velka delta  vs  xdelta3 -9 -S djw -e          target: not larger
#   applying:    the patch alone (window checksums), and as filepatch does it
#                (both MD5 digests too)  vs  xdelta3 -d  and  cp  (median of RUNS)
#   memory:      peak RSS while applying                         target: < 64 MiB
# Debian's xdelta3 is installed when it is missing.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
RUNS=${RUNS:-5}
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
echo "load average before/after: $(cut -d' ' -f1-3 /proc/loadavg)"
