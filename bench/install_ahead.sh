#!/usr/bin/env bash
# One part of the benchmark on its own: an install of a package of many
# members, with the members of coming extract lines extracted ahead on every
# core and without, on the many-files corpus and on the mix of large files.
#   bash bench/install_ahead.sh
# Uses (and, when missing, makes) the corpora of bench/run.sh under
# build/bench/work; RUNS=N timed installs each way (default 3), medians shown.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
RUNS=${RUNS:-3}
W=$BENCH/work

bench_build velko_bench_corpus velko_bench_install_ahead
MAKE_CORPUS=$BENCH/build/bench/velko_bench_corpus
AHEAD=$BENCH/build/bench/velko_bench_install_ahead

mkdir -p "$W"
if [ ! -f "$W/corpus.done" ]; then
  rm -rf "$W/corpus" && "$MAKE_CORPUS" "$W/corpus" && touch "$W/corpus.done"
fi
if [ ! -f "$W/mix.done" ]; then
  rm -rf "$W/mix" && "$MAKE_CORPUS" --mix "$W/mix" && touch "$W/mix.done"
fi

echo "Install with look-ahead, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, medians of $RUNS installs each way"
printf '%-12s %8s %10s %12s %8s %10s\n' shape files "one (s)" "ahead (s)" ratio "lines ahead"
for shape in corpus mix; do
  read -r one all ratio ahead < <("$AHEAD" "$ROOT/samples/demo/Velko" "$W/$shape" "$W/ahead-$shape" "$RUNS")
  files=$(find "$W/$shape/" -type f | wc -l)
  printf '%-12s %8s %10s %12s %7sx %10s\n' "$shape" "$files" "$one" "$all" "$ratio" "$ahead"
done
