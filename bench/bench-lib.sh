# What the benchmark scripts share; source this file, do not run it.
# Sets ROOT (the source tree), BENCH (where the benchmarks build and work)
# and BENCH_GENERATOR (cmake's generator arguments).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=${VELKO_BENCH_DIR:-$ROOT/build/bench}
BENCH_GENERATOR=()
command -v ninja >/dev/null 2>&1 && BENCH_GENERATOR=(-G Ninja)

# bench_build TARGET...: the targets built for Release in $BENCH/build,
# without the tests; velka is then $BENCH/build/velka/velka and the
# benchmark's own tools are in $BENCH/build/bench.
bench_build() {
  cmake -S "$ROOT" -B "$BENCH/build" "${BENCH_GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null
  cmake --build "$BENCH/build" --target "$@" >/dev/null
}

# bench_need_time: GNU time measures the peak memory.
bench_need_time() {
  [ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (Debian: apt-get install time)" >&2; exit 1; }
}

# bench_install COMMAND: Debian's package of that name, installed when the
# command is missing (a yardstick the build itself does not need).
bench_install() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "bench: installing $1" >&2
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y "$1" >/dev/null || { apt-get update >/dev/null && apt-get install -y "$1" >/dev/null; }
  else
    sudo apt-get install -y "$1" >/dev/null
  fi
}
