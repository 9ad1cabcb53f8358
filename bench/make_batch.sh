#!/usr/bin/env bash
# Makes the batch streams that batch_filter_bench reads, in the folder given
# as $1: JPEG files from cjpeg and ImageMagick (photo-like plasma pictures
# from 0.1 to 12 megapixels, baseline and progressive, 4:2:0 and 4:4:4, many
# qualities) plus the real-world files of ../shared/corpus when present, all
# packed with `qex pack -r --container --batch` into plain-containers.qexb
# (plain containers: the filter's own input, not compact files). Needs build/qex.
# Files already made are kept.
set -euo pipefail
out=${1:?usage: make_batch.sh OUTPUT_FOLDER [QEX]}
here=$(cd "$(dirname "$0")/.." && pwd)
# Both paths made absolute before the script changes folder.
qex=$(realpath "${2:-$here/build/qex}")
mkdir -p "$out/jpeg"
cd "$out"
[ -f plain-containers.qexb ] && exit 0

convert -size 4000x3000 -seed 7 plasma: -blur 0x1 -attenuate 0.3 +noise Gaussian large.ppm
convert large.ppm -resize 2000x1500 medium.ppm
convert large.ppm -resize 640x480 small.ppm
convert large.ppm -resize 320x240 tiny.ppm

n=0
add() {  # picture, then cjpeg options
  local picture=$1
  shift
  n=$((n + 1))
  cjpeg "$@" "$picture" > "jpeg/$(printf %04d $n).jpg"
}
add large.ppm -quality 90
add large.ppm -quality 75 -progressive
add large.ppm -quality 95 -sample 1x1
convert large.ppm -quality 85 -interlace JPEG "jpeg/large-magick.jpg"
for q in 60 80 92; do
  add medium.ppm -quality $q
  add medium.ppm -quality $q -progressive -sample 1x1
done
for q in $(seq 40 2 98); do
  for picture in small.ppm tiny.ppm; do
    add $picture -quality $q
    add $picture -quality $q -progressive
    add $picture -quality $q -sample 1x1 -optimize
    add $picture -quality $q -restart 1 -sample 2x1
  done
done
for q in 50 70 90; do
  convert small.ppm -quality $q "jpeg/small-magick-$q.jpg"
  convert tiny.ppm -quality $q -interlace JPEG "jpeg/tiny-magick-$q.jpg"
done
rm -f ./*.ppm
corpus=$here/../shared/corpus
if [ -d "$corpus" ]; then
  mkdir -p corpus
  cp "$corpus"/*.jp*g corpus/ 2>/dev/null || true
fi
# Files that cannot be rebuilt exactly are left out of the stream.
"$qex" pack -r --container --batch plain-containers.qexb jpeg $( [ -d corpus ] && echo corpus ) 2> pack.log || true
[ -s plain-containers.qexb ]
