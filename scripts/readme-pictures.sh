#!/bin/sh
# Draws the README's pictures from the built-in demo series with `zembrol ... --plot`.
# Usage: readme-pictures.sh ZEMBROL OUTDIR
# The build runs it into <build>/plot/tests/readme; a test compares that with docs/images. After a
# change to the pictures, refresh the committed ones with:
#   sh scripts/readme-pictures.sh build/tools/zembrol docs/images
set -eu
zembrol=$1
out=$2
mkdir -p "$out"
series=$(mktemp)
trap 'rm -f "$series"' EXIT
# The noisy series the filters get, picked from the demo's CSV by its column name.
"$zembrol" demo --csv | awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "noisy") c = i; next } { print $c }' \
  > "$series"
"$zembrol" lowpass --plot "$out/demo-lowpass.png" --plot-size 1000x760 "$series" > /dev/null
"$zembrol" lowpass --mode lowpass --bandwidth 0.1 --plot "$out/demo-lowpass-band.png" --plot-size 1000x760 \
  "$series" > /dev/null
"$zembrol" kalman --order 2 --teach 8 --predict 24 --plot "$out/demo-kalman.png" --plot-size 1000x640 \
  "$series" > /dev/null
