#!/usr/bin/env bash
# Fuzzes every target for SECONDS (default 60), the targets side by side:
#   bash fuzz/run.sh [--fresh] [SECONDS] [TARGET...]   targets: archive settings script requiredfiles picture storefiles
# Builds build/fuzz with clang, writes the seed corpus with our own writers,
# and starts each target on its growing corpus (build/fuzz/corpus/<target>),
# the seeds and the kept regression cases (fuzz/regressions/<target>), so a
# regression that comes back fails at once. --fresh starts from the seeds with
# an empty corpus instead, as on a fresh clone: a short run then fuzzes rather
# than replays what long runs gathered. Prints each target's executions.
# A crash leaves its input in build/fuzz/crashes/<target>/ and fails the run.
set -uo pipefail

VELKO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ALL_TARGETS=(archive settings script requiredfiles picture storefiles)

usage() {
  echo "usage: bash fuzz/run.sh [--fresh] [SECONDS] [TARGET...]   targets: ${ALL_TARGETS[*]}"
}

seconds=60
fresh=0
targets=()
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    --fresh) fresh=1 ;;
    *[!0-9]*)
      if [[ " ${ALL_TARGETS[*]} " != *" $arg "* ]]; then
        usage >&2
        exit 2
      fi
      targets+=("$arg") ;;
    *) seconds=$arg ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (bash scripts/setup.sh installs it)" >&2
  exit 77
fi

# Input size and the largest single allocation each target may make: a bigger
# one from an input this small is a fault, reported as out-of-memory. Pictures
# may state up to 256 MiB of pixels, which the decoder may need twice over.
declare -A max_len=([archive]=16384 [settings]=8192 [script]=4096 [requiredfiles]=4096 [picture]=16384 [storefiles]=8192)
declare -A malloc_mb=([archive]=64 [settings]=64 [script]=64 [requiredfiles]=64 [picture]=600 [storefiles]=64)

build=$VELKO_ROOT/build/fuzz
generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
cmake -S "$VELKO_ROOT/fuzz" -B "$build" -G "$generator" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2; echo "fuzz: configuring failed" >&2; exit 1; }
build_targets=(make_seeds)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz"); done
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" \
  $(printf -- '--target %s ' "${build_targets[@]}") || { echo "fuzz: building failed" >&2; exit 1; }

rm -rf "$build/seeds"
"$build/make_seeds" "$build/seeds" || { echo "fuzz: writing the seeds failed" >&2; exit 1; }

# The harnesses write their scratch files here; a memory file system is faster.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=$build
export VELKO_FUZZ_TMP=$(mktemp -d "$scratch_base/velko-fuzz.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$VELKO_FUZZ_TMP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$build/logs"
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  if [ $fresh -eq 1 ]; then
    corpus=$build/fresh-corpus/$t
    rm -rf "$corpus"
  fi
  crashes=$build/crashes/$t
  mkdir -p "$corpus" "$crashes"
  dirs=("$corpus" "$build/seeds/$t")
  [ -d "$VELKO_ROOT/fuzz/regressions/$t" ] && dirs+=("$VELKO_ROOT/fuzz/regressions/$t")
  "$build/${t}_fuzz" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
    -malloc_limit_mb="${malloc_mb[$t]}" -rss_limit_mb=2560 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${dirs[@]}" >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  log=$build/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus_dir=$build/corpus/$t
  [ $fresh -eq 1 ] && corpus_dir=$build/fresh-corpus/$t
  corpus_size=$(find "$corpus_dir" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    printf 'fuzz %-14s %10s runs in %ss, corpus %s, no crash\n' "$t" "${runs:-?}" "$seconds" "$corpus_size"
  else
    failed=1
    printf 'fuzz %-14s FAILED after %s runs (exit %d); log %s\n' "$t" "${runs:-?}" "$rc" "$log"
    grep -E "what\(\)|ERROR: |SUMMARY: |artifact_prefix|Test unit written" "$log" | head -8 | sed 's/^/    /'
  fi
done
pids=()
exit $failed
