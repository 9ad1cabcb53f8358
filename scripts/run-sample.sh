#!/usr/bin/env bash
# The main job on the bundled sample: unqex turns a batch stream of four
# containers back into the four JPEG files, checked byte for byte; then the
# round trip a user makes with qex: pack a folder into one batch stream,
# compress it with xz, restore it and compare every file.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/install-deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target unqex qex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== unqex: samples/samples.qexb (4 containers) -> batch stream of JPEG files"
build/unqex unqex samples/samples.qexb "$work/samples.jpgb" x
cmp "$work/samples.jpgb" samples/samples.jpgb
echo "unqex: output equals samples/samples.jpgb, the original JPEG files ($(stat -c %s samples/samples.jpgb) bytes)"

echo "== qex: pack samples/, compress, restore, compare"
build/qex pack -r --batch "$work/photos.qexb" samples
xz -9 "$work/photos.qexb"
xz -d "$work/photos.qexb.xz"
build/qex unpack --batch "$work/photos.qexb" -o "$work/restored"
i=0
for f in $(find samples -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | LC_ALL=C sort); do
  i=$((i + 1))
  cmp "$f" "$work/restored/$(printf %06d $i).jpg"
done
echo "qex: $i files packed, compressed, restored: all identical"
