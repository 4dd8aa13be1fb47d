#!/usr/bin/env bash
# Every test of the project, from a fresh clone on a fresh Debian 12 machine:
#   bash scripts/test.sh            all stages, in order
#   bash scripts/test.sh STAGE...   only the named stages (see --list)
#   bash scripts/test.sh --filter 'ScriptRun.*:*Cancel*' native windows
#                                   only the unit tests that match a GoogleTest
#                                   filter (':' between patterns, '*' and '?' wild)
# Stops at the first failing stage with a non-zero exit status.
set -uo pipefail

VELKO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELKO_ROOT
. "$VELKO_ROOT/scripts/build-lib.sh"
cd "$VELKO_ROOT"

# A stage is a function stage_<name>; returning 77 marks it skipped. To add a stage,
# write the function and put its name into STAGES.
STAGES=(setup format native asan samples windows e2e fuzz)

stage_setup() {
  bash scripts/setup.sh
}

# Every tracked C++ file as the house style (.clang-format) writes it;
# clang-format -i FILE mends one.
stage_format() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

# --filter: natively every test case is a ctest entry, picked by ctest -R;
# under Wine an entry is a whole binary, which GTEST_FILTER narrows.
FILTER=""
filter_regex() {
  local f=$FILTER
  f=${f//./\\.}
  f=${f//\*/.*}
  f=${f//\?/.}
  printf '^(%s)$' "${f//:/|}"
}
ctest_filter() {
  [ -n "$FILTER" ] && printf '%s\n' -R "$(filter_regex)"
}

run_ctest() {
  local dir=$1
  shift
  local args=()
  mapfile -t args < <(ctest_filter)
  "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$VELKO_JOBS" "${args[@]}"
}

stage_native() {
  velko_configure native &&
    velko_build native &&
    run_ctest build/native
}

# The whole unit-test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the test that caused it.
stage_asan() {
  velko_configure asan -DVELKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    velko_build asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_ctest build/asan
}

stage_windows() {
  velko_configure win -DCMAKE_TOOLCHAIN_FILE="$VELKO_ROOT/cmake/mingw-i686.cmake" &&
    velko_build win &&
    GTEST_FILTER=${FILTER:-*} scripts/with-xvfb.sh --prefix "$VELKO_ROOT/build/win/wineprefix" \
      ctest --test-dir build/win --output-on-failure --no-tests=error -j "$VELKO_JOBS"
}

# VelkoInstaller.exe under Wine, driven as a user would through an install, a
# removal, a cancelled install, a close during a run, the install and removal
# of a package that patches a game file, and a 144-DPI screen;
# screenshots of every page go to build/win/e2e/shots/, and velka preview of
# the sample package writes its pictures to build/win/e2e/preview/.
stage_e2e() {
  velko_configure win -DCMAKE_TOOLCHAIN_FILE="$VELKO_ROOT/cmake/mingw-i686.cmake" &&
    velko_build win VelkoInstaller wizard_driver velko_marker velka_preview &&
    velko_configure native && velko_build native velka velko_sample_table &&
    bash tests/e2e/run_e2e.sh build/win "$(velko_velka native)" build/win/e2e
}

# The sample project must keep building with the current velka (every lint
# check, the install, the removal and a cancel at every line tried on a copy
# of the sample game), and lint of the built package must find nothing but
# notes. It builds from build/sample/src, samples/ with the game's table of texts.
stage_samples() {
  if ! velko_has_sources velka; then
    echo "velka is not in the tree yet"
    return 77
  fi
  velko_configure native && velko_build native velka && velko_sample_tree native || return 1
  local velka out findings src=$VELKO_ROOT/build/sample/src
  velka=$(velko_velka native)
  out=$VELKO_ROOT/build/sample
  mkdir -p "$out"
  "$velka" build "$src/demo" --game "$src/game" -o "$out/datumoj.velka" || return 1
  # Findings come on standard error.
  findings=$("$velka" lint --werror --game "$src/game" "$out/datumoj.velka" 2>&1) || { echo "$findings" >&2; return 1; }
  # A note tells what is worth knowing (the sample patches a game file), no fault.
  findings=$(printf '%s\n' "$findings" | grep -v ': note: ' || true)
  [ -z "$findings" ] || { echo "samples: lint found: $findings" >&2; return 1; }
  echo "samples: $out/datumoj.velka built; lint finds nothing"
}

# Every fuzz target for a short fixed time (VELKO_FUZZ_SECONDS, default 30),
# side by side, from the seeds and the kept regression cases; bash fuzz/run.sh
# SECONDS fuzzes longer on a corpus that grows from run to run.
stage_fuzz() {
  if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing"
    return 77
  fi
  bash fuzz/run.sh --fresh "${VELKO_FUZZ_SECONDS:-30}"
}

usage() {
  echo "usage: bash scripts/test.sh [--list] [--filter PATTERN] [STAGE...]   stages: ${STAGES[*]}"
}

selected=()
while [ $# -gt 0 ]; do
  arg=$1
  shift
  case $arg in
    -h|--help) usage; exit 0 ;;
    --list) printf '%s\n' "${STAGES[@]}"; exit 0 ;;
    --filter|--filter=*)
      if [ "$arg" = --filter ]; then
        [ $# -gt 0 ] || { usage >&2; exit 2; }
        FILTER=$1
        shift
      else
        FILTER=${arg#--filter=}
      fi ;;
    *)
      if ! declare -F "stage_$arg" >/dev/null; then
        usage >&2
        exit 2
      fi
      selected+=("$arg") ;;
  esac
done
[ ${#selected[@]} -gt 0 ] || selected=("${STAGES[@]}")

summary=()
skipped=0
print_summary() {
  echo
  echo "==== test summary ===="
  printf '%s\n' "${summary[@]}"
}

for stage in "${selected[@]}"; do
  echo
  echo "==== stage $stage ===="
  start=$SECONDS
  "stage_$stage"
  rc=$?
  took=$((SECONDS - start))
  if [ $rc -eq 0 ]; then
    summary+=("$(printf 'PASS  %-10s %4ds' "$stage" "$took")")
  elif [ $rc -eq 77 ]; then
    summary+=("$(printf 'SKIP  %-10s %4ds' "$stage" "$took")")
    skipped=$((skipped + 1))
  else
    summary+=("$(printf 'FAIL  %-10s %4ds  (exit %d)' "$stage" "$took" "$rc")")
    print_summary
    echo "FAILED at stage $stage"
    exit 1
  fi
done
print_summary
if [ $skipped -eq 0 ]; then
  echo "ALL STAGES PASSED"
else
  echo "ALL STAGES PASSED ($skipped skipped)"
fi
