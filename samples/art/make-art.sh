#!/usr/bin/env bash
# Draws the sample package's pictures with ImageMagick. Run once; the results are
# committed in samples/demo/Velko/, so building the package does not need this.
#   logotipo.bmp  128 x 64, 24-bit: green star and the word "Velko" on white
#   kovrilo.bmp   500 x 185, 24-bit: pale sky over a meadow, light where texts lie
#   filmeto.png   3600 x 100 RGBA: 36 frames of a green blob hopping, 12 frames a hop
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../demo/Velko}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/../../scripts/art-lib.sh"

convert -size 128x64 xc:white \
  -fill '#1f7a34' -stroke '#145224' -strokewidth 1 -draw "polygon $(star 31 33 27 11)" \
  -fill '#ffffff' -stroke none -draw "polygon $(star 31 33 8 3.2)" \
  -font "$font" -fill '#1f5f2c' -pointsize 23 -annotate +60+35 'Velko' \
  -font "$font" -fill '#5a8a63' -pointsize 10 -annotate +62+50 'tradukoj' \
  -alpha off -type TrueColor "BMP3:$out/logotipo.bmp"

# Meadow edge: a gentle wave whose crest stays near y 148, where the blob lands.
meadow=$(awk 'BEGIN {
  printf "0,185"
  for (x = 0; x <= 500; x += 10) printf " %d,%.1f", x, 149 + 2.5 * sin(x / 37.0)
  printf " 500,185"
}')
hill=$(awk 'BEGIN {
  printf "0,185"
  for (x = 0; x <= 500; x += 10) printf " %d,%.1f", x, 132 + 14 * cos((x - 380) / 70.0) * exp(-((x - 380) / 160.0) ^ 2) + 10 * exp(-((x - 60) / 90.0) ^ 2)
  printf " 500,185"
}')
convert -size 500x185 gradient:'#d6e9f8-#f5faf0' \
  -fill '#fff6c8' -draw "circle 452,36 452,60" \
  -fill '#fffbe6' -draw "circle 452,36 452,50" \
  -fill 'rgba(255,255,255,0.85)' -draw "ellipse 330,30 34,11 0,360" -draw "ellipse 356,24 24,12 0,360" \
  -draw "ellipse 300,34 20,8 0,360" \
  -fill 'rgba(31,122,52,0.10)' -draw "polygon $(star 420 96 40 16)" \
  -fill '#b9dfae' -draw "polygon $hill" \
  -fill '#8ccb7e' -draw "polygon $meadow" \
  -fill '#79bb6c' -draw "ellipse 90,172 40,3 0,360" -draw "ellipse 260,176 60,3 0,360" \
  -draw "ellipse 430,170 35,2.5 0,360" \
  -alpha off -type TrueColor "BMP3:$out/kovrilo.bmp"

frames=()
for i in $(seq 0 35); do
  args=$(awk -v i="$i" 'BEGIN {
    n = 12; H = 38; r = 20; ground = 92
    t = (i % n) / n
    h = 4 * H * t * (1 - t)
    if (t == 0) { sy = 0.76; sx = 1.22 }           # squashed on touching down
    else { v = (1 - 2 * t); if (v < 0) v = -v; sy = 1 + 0.16 * v; sx = 1 / sqrt(sy) }
    rx = r * sx; ry = r * sy
    cx = 50; cy = ground - ry - h
    # Shadow shrinks and fades with height.
    k = 1 - h / (1.6 * H)
    printf "-fill \047rgba(20,60,20,%.3f)\047 -stroke none -draw \"ellipse 50,%d %.2f,%.2f 0,360\" ", 0.30 * k, ground + 1, 20 * k + 2, 4 * k + 1
    printf "-fill \047#3fae49\047 -stroke \047#1e6b27\047 -strokewidth 2 -draw \"ellipse %.2f,%.2f %.2f,%.2f 0,360\" ", cx, cy, rx, ry
    printf "-fill \047rgba(255,255,255,0.5)\047 -stroke none -draw \"ellipse %.2f,%.2f %.2f,%.2f 0,360\" ", cx - 7 * sx, cy - 9 * sy, 6 * sx, 3.5 * sy
    printf "-fill \047rgba(255,110,140,0.75)\047 -draw \"ellipse %.2f,%.2f %.2f,%.2f 0,360\" ", cx + 10 * sx, cy + 6 * sy, 3.2 * sx, 1.9 * sy
    ey = cy - 3 * sy
    blink = (i == 22 || i == 23)
    for (e = 0; e < 2; e++) {
      ex = cx + (4 + 10 * e) * sx
      if (blink) {
        printf "-stroke \047#143d18\047 -strokewidth 1.6 -draw \"line %.2f,%.2f %.2f,%.2f\" -stroke none ", ex - 3.5, ey, ex + 3.5, ey
      } else {
        printf "-fill \047white\047 -stroke \047#1e6b27\047 -strokewidth 1 -draw \"ellipse %.2f,%.2f %.2f,%.2f 0,360\" -stroke none ", ex, ey, 4, 5 * sy
        py = ey + (t > 0 && t < 0.5 ? -1 : 1)
        printf "-fill \047#143d18\047 -draw \"ellipse %.2f,%.2f %.2f,%.2f 0,360\" ", ex + 1.5, py, 2, 2.6 * sy
        printf "-fill \047white\047 -draw \"circle %.2f,%.2f %.2f,%.2f\" ", ex + 2.2, py - 1.2, ex + 2.9, py - 1.2
      }
    }
  }')
  eval "convert -size 100x100 xc:none $args \"PNG32:$tmp/f$(printf %02d "$i").png\""
  frames+=("$tmp/f$(printf %02d "$i").png")
done
convert "${frames[@]}" +append -strip -define png:exclude-chunks=date,time "PNG32:$out/filmeto.png"
echo "pictures written to $out"
