#!/usr/bin/env bash
# One part of the benchmark on its own: the journal of a long install, the
# recovery of a long journal, and an install into a folder crowded with
# entries planted by others.
#   bash bench/journal_bounds.sh
# LINES, RECORDS, PLANTED and NEW change the sizes.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=${VELKO_BENCH_DIR:-$ROOT/build/bench}
W=$BENCH/work/journal

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$ROOT" -B "$BENCH/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null
cmake --build "$BENCH/build" --target velko_bench_journal_bounds >/dev/null
B=$BENCH/build/bench/velko_bench_journal_bounds

mkdir -p "$W"
echo "Journal bounds, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
"$B" size "$W/size" "${LINES:-40000}" || true
"$B" recover "$W/recover" "${RECORDS:-400000}"
"$B" crowded "$W/crowded" "${PLANTED:-100000}" "${NEW:-2000}"
rm -rf "$W"
