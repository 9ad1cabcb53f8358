#!/usr/bin/env bash
# The main job on the bundled sample: unqex turns a batch stream of four
# containers back into the four JPEG files, checked byte for byte; then the
# round trips a user makes with qex, as the README shows them: pack the
# folder file by file into a mirrored tree, archive it with tar, restore and
# compare every file; and pack it into one batch stream, restore and compare.
# Every step's exit status is checked (set -e) and every result compared.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building and using qex need is installed; a build folder that
# run-tests.sh configured keeps its tests.
if [ "$(id -u)" = 0 ]; then bash scripts/install-deps.sh run; fi
testing=OFF
if grep -q '^BUILD_TESTING:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then testing=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$testing
cmake --build build -j"$(nproc)" --target unqex qex
root=$PWD
qex=$root/build/qex
unqex=$root/build/unqex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== unqex: samples/samples.qexb (4 containers) -> batch stream of JPEG files"
"$unqex" unqex samples/samples.qexb "$work/samples.jpgb" x
cmp "$work/samples.jpgb" samples/samples.jpgb
echo "unqex: output equals samples/samples.jpgb, the original JPEG files ($(stat -c %s samples/samples.jpgb) bytes)"

echo "== qex, file by file: pack samples/ into a mirrored tree, tar it, restore, compare"
mkdir "$work/photos"
cp -p samples/*.jpg "$work/photos/"
cd "$work"
"$qex" pack -r -o packed photos/
tar cf photos.tar packed/
rm -r packed
tar xf photos.tar
"$qex" unpack -r -o restored packed/
diff -r photos restored
echo "qex: $(ls photos | wc -l) files packed, archived, restored: all identical"

echo "== qex, one batch stream: pack, compress, restore, compare in stream order"
"$qex" pack -r --batch photos.qexb photos/
xz -9 photos.qexb
xz -d photos.qexb.xz
"$qex" unpack --batch photos.qexb -o from-stream/
i=0
while read -r f; do
  i=$((i + 1))
  cmp "$f" "from-stream/$(printf %06d $i).jpg"
done < <(find photos -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.jpe' -o -iname '*.jfif' \) | LC_ALL=C sort)
[ "$i" = "$(ls from-stream | wc -l)" ]
echo "qex: $i files through one batch stream: all identical, in order"
