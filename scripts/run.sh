#!/usr/bin/env bash
# The main job, from a fresh clone on a fresh Debian 12 machine: installs what is
# missing, builds velka, builds the sample translation package from samples/ and
# lists it.
set -euo pipefail

VELKO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELKO_ROOT
. "$VELKO_ROOT/scripts/build-lib.sh"
cd "$VELKO_ROOT"

bash scripts/setup.sh
velko_configure native
velko_build native velka
velka=$(velko_velka native)
out=$VELKO_ROOT/build/sample

bash samples/build.sh "$velka" "$out"
echo
"$velka" list "$out/datumoj.velka"
echo
echo "The sample package is $out/datumoj.velka; a sample game folder to install into is samples/game/."
