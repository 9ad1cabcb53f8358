#!/bin/bash
# Makes JPEG files with embedded images into the folder given as $1, with
# real encoders: cjpeg (libjpeg-turbo-progs), ImageMagick, Pillow (its MPO
# writer), exiftool (libimage-exiftool-perl, which writes EXIF thumbnails),
# and cat for images after the end; the JFIF extension and Photoshop
# thumbnails are put in by embedded_tools.py. Writes the file "complete" at
# the end; a missing tool fails the run. Each file's name tells what it holds:
# NAME.N.jpg holds N embedded images.
set -euo pipefail

out=${1:?usage: make_embedded_fixtures.sh OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
tools="$python $here/embedded_tools.py"
for tool in cjpeg convert exiftool "$python"; do
  command -v "$tool" >/dev/null || { echo "make_embedded_fixtures.sh: $tool is missing" >&2; exit 1; }
done
"$python" -c 'import PIL' || { echo "make_embedded_fixtures.sh: Pillow (python3-pil) is missing" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/work"
out=$(cd "$out" && pwd)
work=$out/work
cd "$work"

$tools picture 480 320 1 main.ppm
$tools picture 480 320 2 second.ppm
$tools picture 160 107 3 small.ppm
cjpeg -quality 88 main.ppm > main.jpg
cjpeg -quality 80 -progressive second.ppm > second.jpg
convert small.ppm -quality 75 thumb.jpg
cjpeg -quality 90 small.ppm > small.jpg

# An EXIF thumbnail written by exiftool, and the same APP1 kept by
# ImageMagick as it codes the picture again.
exiftool -q -o "$out/exif-thumbnail.1.jpg" "-ThumbnailImage<=thumb.jpg" main.jpg
convert "$out/exif-thumbnail.1.jpg" -quality 70 "$out/exif-thumbnail-recoded.1.jpg"
# Big-endian EXIF (exiftool keeps the order it is told).
exiftool -q -o "$out/exif-thumbnail-motorola.1.jpg" -ExifByteOrder=Big-endian "-ThumbnailImage<=thumb.jpg" main.jpg
# Multi-picture files from Pillow: two and three pictures.
$tools mpo "$out/mpo-pair.1.jpg" 85 main.ppm second.ppm
$tools mpo "$out/mpo-three.2.jpg" 80 main.ppm second.ppm small.ppm
# Images after the end: cat.
cat main.jpg second.jpg > "$out/appended.1.jpg"
cat small.jpg main.jpg second.jpg > "$out/appended-two.2.jpg"
# An appended image that itself has an EXIF thumbnail (found one level down).
cat small.jpg "$out/exif-thumbnail.1.jpg" > "$out/appended-with-thumbnail.1.jpg"
# A JFIF extension thumbnail and a Photoshop thumbnail.
$tools jfxx main.jpg thumb.jpg "$out/jfxx-thumbnail.1.jpg"
$tools photoshop "$out/exif-thumbnail.1.jpg" thumb.jpg "$out/exif-and-photoshop.2.jpg"
# No embedded image: the file alone.
cp main.jpg "$out/plain.0.jpg"

rm -rf "$work"
touch "$out/complete"
