#!/bin/bash
# The qex stream beside zstd and xz in one run:
#   bench/stream_bench.sh BUILD [CORPUS] [CORE]
# 1. a tar of CORPUS (default ../shared/corpus) through tar -I qex, tar -I
#    'zstd -19' and tar -I 'xz -9': sizes, times (all cores), and that every
#    file and the tar itself come back byte for byte;
# 2. tars of data with no or few JPEG files (/usr/share/doc, /usr/include,
#    this source tree) through qex -T 1 and zstd -3 pinned to one core (CORE,
#    default 2), best of three, alternated;
# 3. hostile streams (FF D8 FF repeated, JPEG headers with noise, files cut
#    short, nested almost-JPEGs) through qex -T 1 and zstd -3 on that core.
set -euo pipefail
build=$(cd "${1:?usage: stream_bench.sh BUILD [CORPUS] [CORE]}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${2:-$here/../shared/corpus}" && pwd)
core=${3:-2}
qex=$build/qex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$build:$PATH"

# The seconds a command takes; its standard output goes to the file named first.
seconds() {
  local out=$1 s0 s1
  shift
  s0=$(date +%s.%N)
  "$@" > "$out"
  s1=$(date +%s.%N)
  echo "$s1 - $s0" | bc
}
size() { stat -c %s "$1"; }

echo "== a tar of $(basename "$corpus") ($(ls "$corpus" | wc -l) files), $(nproc) cores"
tar -cf plain.tar -C "$(dirname "$corpus")" "$(basename "$corpus")"
for tool in qex "zstd -19" "xz -9"; do
  name=${tool// /}
  t=$(seconds /dev/null tar -I "$tool" -cf "c.$name" -C "$(dirname "$corpus")" "$(basename "$corpus")")
  mkdir "x.$name"
  u=$(seconds /dev/null tar -I "$tool" -xf "c.$name" -C "x.$name")
  diff -r "x.$name/$(basename "$corpus")" "$corpus" > /dev/null && same=yes || same=NO
  printf "%-9s %10d bytes (%5.1f%% smaller than the tar of %d), create %5.2f s, extract %5.2f s, files identical: %s\n" \
    "$tool" "$(size "c.$name")" "$(echo "100 * (1 - $(size "c.$name") / $(size plain.tar))" | bc -l)" \
    "$(size plain.tar)" "$t" "$u" "$same"
done
"$qex" -dc c.qex | cmp - plain.tar && echo "qex -dc gives the tar byte for byte"

echo "== tars of other data, one core ($core), qex -T 1 and zstd -3, best of three"
tar -cf doc.tar -C /usr/share doc 2> /dev/null || true
tar -cf include.tar -C /usr include 2> /dev/null || true
git -C "$here" archive --format=tar HEAD > source.tar
for f in doc.tar include.tar source.tar; do
  bq=999; bz=999
  for round in 1 2 3; do
    z=$(seconds "$f.zst" taskset -c "$core" zstd -3 -T1 -q -c "$f")
    q=$(seconds "$f.qex" taskset -c "$core" "$qex" -T 1 -c "$f")
    bz=$(echo "if ($z < $bz) $z else $bz" | bc); bq=$(echo "if ($q < $bq) $q else $bq" | bc)
  done
  "$qex" -dc "$f.qex" | cmp - "$f"
  printf "%-12s %10d bytes: zstd -3 %10d (%6.1f MB/s), qex %10d (%6.1f MB/s): size %.4f of zstd -3, speed %.2f of it\n" \
    "$f" "$(size "$f")" "$(size "$f.zst")" "$(echo "$(size "$f") / $bz / 1000000" | bc -l)" "$(size "$f.qex")" \
    "$(echo "$(size "$f") / $bq / 1000000" | bc -l)" "$(echo "$(size "$f.qex") / $(size "$f.zst")" | bc -l)" \
    "$(echo "$bz / $bq" | bc -l)"
done

echo "== hostile streams, one core ($core)"
python3 - "$corpus" << 'EOF'
import os, sys
size = 40 << 20
corpus = sys.argv[1]
photo = open(os.path.join(corpus, sorted(n for n in os.listdir(corpus) if n.endswith('.jpg'))[0]), 'rb').read()
sos = photo.find(b'\xff\xda')
header = photo[:sos + 4 + photo[sos + 2] * 256 + photo[sos + 3] - 2]
def fill(name, unit):
    with open(name, 'wb') as f:
        written = 0
        while written < size:
            piece = unit() if callable(unit) else unit
            f.write(piece)
            written += len(piece)
fill('ffd8ff.bin', b'\xff\xd8\xff' * 4096)
fill('noise-scans.bin', lambda: header + os.urandom(20000).replace(b'\xff', b'\xfe') + b'\xff\xd9')
fill('cut-files.bin', photo[:len(photo) * 2 // 3])
body = (b'\xff\xd8\xff\xe1\x00\x10' + b'\x00' * 14) * 4000
fill('nested.bin', lambda: b'\xff\xd8\xff\xe1\xff\xf0' + body[:0xfff0 - 2] + header[2:] +
     os.urandom(300000).replace(b'\xff', b'\x00'))
EOF
for f in ffd8ff.bin noise-scans.bin cut-files.bin nested.bin; do
  z=$(seconds "$f.zst" taskset -c "$core" zstd -3 -T1 -q -c "$f")
  q=$(seconds "$f.qex" taskset -c "$core" "$qex" -T 1 -c "$f")
  "$qex" -dc "$f.qex" | cmp - "$f"
  printf '%-16s zstd -3 %6.2f s, qex %6.2f s (%.1f times)\n' "$f" "$z" "$q" "$(echo "$q / $z" | bc -l)"
done
