# Build helpers shared by test.sh and run.sh; source this file, do not run it.
# Expects $VELKO_ROOT to be the source tree.

VELKO_JOBS=${VELKO_JOBS:-$(nproc 2>/dev/null || echo 2)}

velko_generator() {
  if command -v ninja >/dev/null; then echo Ninja; else echo "Unix Makefiles"; fi
}

# velko_configure NAME [CMAKE ARGS...]: configure build/NAME (kept between runs).
velko_configure() {
  local dir=$VELKO_ROOT/build/$1
  shift
  cmake -S "$VELKO_ROOT" -B "$dir" -G "$(velko_generator)" "$@"
}

# velko_build NAME [TARGET...]: build build/NAME with every core.
velko_build() {
  local dir=$VELKO_ROOT/build/$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" --parallel "$VELKO_JOBS" "${targets[@]}"
}

# velko_has_sources DIR: the folder has sources, so the build has its targets.
velko_has_sources() {
  compgen -G "$VELKO_ROOT/$1/*.cpp" >/dev/null
}

# velko_velka NAME: path of the velka executable of build/NAME.
velko_velka() {
  local exe=$VELKO_ROOT/build/$1/velka/velka
  [ -x "$exe" ] || exe=$(find "$VELKO_ROOT/build/$1" -name velka -type f -perm -u+x -print -quit)
  echo "$exe"
}

# velko_sample_tree NAME: the sample project and game as run.sh and the tests
# build them, in build/sample/src/{demo,game}: copies of samples/demo and
# samples/game with the game's table of texts and its translation
# (samples/tablo), which git does not keep, made with build/NAME.
velko_sample_tree() {
  local src=$VELKO_ROOT/build/sample/src
  velko_build "$1" velko_sample_table >/dev/null || return 1
  rm -rf "$src" && mkdir -p "$src" &&
    cp -r "$VELKO_ROOT/samples/demo" "$VELKO_ROOT/samples/game" "$src/" &&
    "$VELKO_ROOT/build/$1/velko_sample_table" "$src/game/datumoj/tabelo.dat" "$src/demo/traduko/datumoj/tabelo.dat"
}
