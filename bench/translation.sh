#!/usr/bin/env bash
# A translation at full size: 800 replaced or added files over a 2,000-file
# game; times `velka build --game` and `velka lint --game` of it.
#   bash bench/translation.sh [VELKA]   (default: build/bench/build/velka/velka)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
velka=${1:-$root/build/bench/build/velka/velka}
work=${VELKO_BENCH_DIR:-$root/build/bench/work}/translation
if [ ! -f "$work/.made" ]; then
  rm -rf "$work"; mkdir -p "$work"
  "$velka" new "$work/p" >/dev/null
  rm -f "$work/p/traduko/"*
  python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(7)
words = ["la", "ludo", "stelo", "vojo", "kaj", "sed", "mi", "vi", "estas", "havas", "iras", "venas"]
def text(n):
    return (" ".join(rng.choice(words) for _ in range(n // 5)) + "\r\n").encode()
game = os.path.join(work, "game")
files = []
for i in range(2000):
    rel = os.path.join("data%02d" % (i % 40), "sub%d" % (i % 3), "file%04d.txt" % i)
    files.append(rel)
    os.makedirs(os.path.dirname(os.path.join(game, rel)), exist_ok=True)
    open(os.path.join(game, rel), "wb").write(text(rng.randint(1000, 60000)))
tr = os.path.join(work, "p", "traduko")
for rel in rng.sample(files, 600):
    os.makedirs(os.path.dirname(os.path.join(tr, rel)), exist_ok=True)
    open(os.path.join(tr, rel), "wb").write(text(rng.randint(1000, 60000)))
for i in range(200):
    rel = os.path.join("novaj%d" % (i % 10), "nova%03d.txt" % i)
    os.makedirs(os.path.dirname(os.path.join(tr, rel)), exist_ok=True)
    open(os.path.join(tr, rel), "wb").write(text(rng.randint(1000, 60000)))
open(os.path.join(work, "p", "Velko", "dosieroj.txt"), "w").write("data00\\sub0\\file0000.txt\r\n")
PY
  touch "$work/.made"
fi
t() { local s=$(date +%s.%N); "$@" >/dev/null; echo "$(echo "$(date +%s.%N) - $s" | bc)"; }
b=$(t "$velka" build "$work/p" --game "$work/game" -o "$work/out/datumoj.velka")
l=$(t "$velka" lint "$work/out/datumoj.velka" --game "$work/game")
printf '%-60s %8.1fs\n' "build --game of 800 files over a 2,000-file game" "$b" "lint --game of that package" "$l"
