#!/usr/bin/env bash
# Draws the program's own pictures with ImageMagick. Run once; the results are
# committed beside this script, so a build does not need ImageMagick.
#   Velkero.png          128 x 128 RGBA: a green speech bubble with a white star
#                        and a soft shadow, for the About box
#   VelkoInstaller.ico   16, 24, 32, 48, 64 and 256 pixels: the same bubble
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/../../scripts/art-lib.sh"

# The bubble at 512 x 512, scaled down for every size so the edges stay smooth.
convert -size 512x512 xc:none \
  -fill '#1f7a34' -draw "roundrectangle 40,48 472,392 90,90" \
  -draw "polygon 120,370 104,476 236,380" \
  -fill '#2e9a49' -draw "roundrectangle 56,60 456,250 80,80" \
  -fill '#1f7a34' -draw "rectangle 56,200 456,260" \
  -fill white -draw "polygon $(star 256 222 138 55)" \
  -fill '#1f7a34' -draw "polygon $(star 256 222 40 16)" \
  "$tmp/bubble.png"

# A soft shadow below and to the right, so the alpha channel has real work to do.
convert "$tmp/bubble.png" \( +clone -background '#000000' -shadow 45x10+8+12 \) \
  +swap -background none -layers merge +repage -gravity center -extent 544x544 \
  "$tmp/shadowed.png"

convert "$tmp/shadowed.png" -resize 128x128 -strip "PNG32:$here/Velkero.png"
for s in 16 24 32 48 64 256; do
  convert "$tmp/bubble.png" -resize ${s}x${s} -strip "PNG32:$tmp/icon-$s.png"
done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png \
  "$tmp"/icon-64.png "$tmp"/icon-256.png "$here/VelkoInstaller.ico"
echo "wrote $here/Velkero.png and $here/VelkoInstaller.ico"
