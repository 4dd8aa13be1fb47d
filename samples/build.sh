#!/usr/bin/env bash
# Builds the sample translation package with velka:
#   bash samples/build.sh VELKA [OUTDIR]     (OUTDIR defaults to build/sample)
# First the uninstall archive forigo.velka (stored, holding forigo.txt), then the
# data package datumoj.velka (zlib) with the installer's own members under Velko\,
# the payload under traduko\ and forigo.velka itself.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -lt 1 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  echo "usage: bash samples/build.sh VELKA [OUTDIR]"
  [ $# -ge 1 ] && exit 0 || exit 2
fi
velka=$1
out=${2:-$here/../build/sample}
mkdir -p "$out"

# A package whose required-files list does not match the sample game would refuse
# the very folder it is meant for: check the digests before packing.
bad=0
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%$'\r'}
  file=$(sed 's/[[:space:]]*=.*//' <<<"$line")
  want=$(sed 's/^[^=]*=[[:space:]]*//' <<<"$line")
  path=$here/game/${file//\\//}
  if [ ! -f "$path" ]; then
    echo "samples: $file is listed in dosieroj.txt but missing from samples/game" >&2
    bad=1
  elif [ "$(md5sum <"$path" | cut -d' ' -f1 | tr a-f A-F)" != "$want" ]; then
    echo "samples: the digest of $file in dosieroj.txt does not match samples/game" >&2
    bad=1
  fi
done <"$here/demo/Velko/dosieroj.txt"
[ $bad -eq 0 ] || exit 1

rm -f "$out/forigo.velka" "$out/datumoj.velka"
"$velka" pack --stored -o "$out/forigo.velka" \
  --name "Stelvojo - forigilo" --description "Removal script of the Esperanto translation" \
  "$here/demo/forigo/forigo.txt"
"$velka" pack -o "$out/datumoj.velka" \
  --name "Stelvojo - Esperanta traduko" --description "Esperanto translation of Stelvojo, version 1.0" \
  "$here/demo/Velko=Velko\\" "$here/demo/payload=traduko\\" "$out/forigo.velka"
echo "built $out/forigo.velka and $out/datumoj.velka"
