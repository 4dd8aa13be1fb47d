# Shared by the picture generators (samples/art, wizard/resources); sourced.

# star CX CY OUTER INNER: the points of a five-pointed star, first tip up.
star() {
  awk -v cx="$1" -v cy="$2" -v ro="$3" -v ri="$4" 'BEGIN {
    pi = atan2(0, -1)
    for (k = 0; k < 10; k++) {
      r = (k % 2) ? ri : ro; a = -pi / 2 + k * pi / 5
      printf "%s%.2f,%.2f", (k ? " " : ""), cx + r * cos(a), cy + r * sin(a)
    }
  }'
}
