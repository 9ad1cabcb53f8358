#!/bin/bash
# Makes the images that the compact model's initial state is trained on
# (tools/train_model_priors): pages of text rendered and degraded like
# scans, ImageMagick's built-in pictures and plasma fractals resized with
# noise, each coded by cjpeg at several qualities, in colour and grey, 4:2:0
# and 4:4:4. None of them comes from the corpus that compact_bench measures.
# Usage: tools/make_training_images.sh OUTPUT_DIR
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
code() {  # code PNM NAME: several JPEG codings of one picture
  local q
  for q in 60 75 85 92; do
    i=$((i + 1))
    case $((i % 4)) in
      0) cjpeg -quality $q -sample 2x2 "$1" > "$out/$2-q$q.jpg" ;;
      1) cjpeg -quality $q -sample 1x1 "$1" > "$out/$2-q$q.jpg" ;;
      2) cjpeg -quality $q -grayscale "$1" > "$out/$2-q$q.jpg" ;;
      3) cjpeg -quality $q -sample 2x1 -optimize "$1" > "$out/$2-q$q.jpg" ;;
    esac
  done
}
n=0
for text in /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 /usr/share/common-licenses/Artistic; do
  for font in DejaVu-Serif DejaVu-Sans-Mono DejaVu-Serif-Condensed-Italic; do
    n=$((n + 1))
    size=$((16 + n % 4 * 4))
    args=()
    y=$((40 + size))
    while IFS= read -r line; do
      args+=(-annotate "+40+$y" "$line")
      y=$((y + size * 3 / 2))
    done < <(tr -d '%@\\' < "$text" | fold -s -w $((1500 / size)) | head -n $((1100 / (size * 3 / 2))))
    convert -seed $n -size 900x1200 xc:white -fill '#101010' -font $font -pointsize $size "${args[@]}" \
      -rotate 0.$n -blur 0x0.$((n % 3 + 4)) +level-colors '#201812','#efe4cc' \
      -attenuate 0.$((n % 4 + 2)) +noise Gaussian "$tmp/page.ppm"
    code "$tmp/page.ppm" "page$n"
  done
done
for picture in rose: wizard: logo: granite: netscape:; do
  for size in 640x480 1200x900; do
    n=$((n + 1))
    convert -seed $n "$picture" -resize "$size!" -attenuate 0.3 +noise Gaussian "$tmp/picture.ppm"
    code "$tmp/picture.ppm" "picture$n"
  done
done
for seed in 1 2 3 4; do
  n=$((n + 1))
  convert -seed $seed -size 800x600 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian "$tmp/plasma.ppm"
  code "$tmp/plasma.ppm" "plasma$n"
done
