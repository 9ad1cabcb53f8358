#!/bin/bash
# Makes the 12-megapixel test photos of compact_bench: real photos of the
# corpus upscaled to 4000x3000 with ImageMagick, mild noise added, coded by
# cjpeg at quality 90, 4:2:0, as baseline, optimised and progressive files
# (the three hold the same coefficients).
# Usage: bench/make_compact_photos.sh OUTPUT_DIR [CORPUS_DIR]
set -euo pipefail
out=${1:?output folder}
corpus=${2:-$(dirname "$0")/../../shared/corpus}
mkdir -p "$out"
for source in graphicsmagick__pool.jpg leptonlib__juditharismax.jpg; do
  name=${source%.jpg}
  name=${name#*__}
  [ -f "$out/$name-baseline.jpg" ] && continue
  convert "$corpus/$source" -resize '4000x3000!' -attenuate 0.4 +noise Gaussian "$out/$name.ppm"
  cjpeg -quality 90 -sample 2x2 "$out/$name.ppm" > "$out/$name-baseline.jpg"
  cjpeg -quality 90 -sample 2x2 -optimize "$out/$name.ppm" > "$out/$name-optimised.jpg"
  cjpeg -quality 90 -sample 2x2 -progressive "$out/$name.ppm" > "$out/$name-progressive.jpg"
  rm "$out/$name.ppm"
done
