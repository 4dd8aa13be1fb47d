#!/usr/bin/env bash
# One part of the benchmark on its own: the journal of a long install, the
# recovery of a long journal, and an install into a folder crowded with
# entries planted by others.
#   bash bench/journal_bounds.sh
# LINES, RECORDS, PLANTED and NEW change the sizes.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
W=$BENCH/work/journal

bench_build velko_bench_journal_bounds
B=$BENCH/build/bench/velko_bench_journal_bounds

mkdir -p "$W"
echo "Journal bounds, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
"$B" size "$W/size" "${LINES:-40000}" || true
"$B" recover "$W/recover" "${RECORDS:-400000}"
"$B" crowded "$W/crowded" "${PLANTED:-100000}" "${NEW:-2000}"
rm -rf "$W"
