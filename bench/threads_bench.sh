#!/bin/bash
# qex on many files with one thread and with two: wall time, best of three
# runs alternated, for pack and unpack of the corpus and of eight copies of a
# 12-megapixel photo (bench/make_compact_photos.sh). Outputs go to --no-sync
# folders under WORK, and the runs with one and two threads are checked to
# write the same bytes.
# Usage: bench/threads_bench.sh BUILD_DIR WORK [CORPUS_DIR]
set -euo pipefail
qex=$(realpath "${1:?build folder}")/qex
work=${2:?work folder}
corpus=$(realpath "${3:-$(dirname "$0")/../../shared/corpus}")
photos=$(realpath "$(dirname "$0")")/make_compact_photos.sh
mkdir -p "$work/corpus" "$work/photos"
cd "$work"
bash "$photos" made "$corpus" > /dev/null
for f in "$corpus"/*; do case "$f" in *.md|*.tsv) ;; *) cp -n "$f" corpus/ ;; esac; done
for i in 1 2 3 4 5 6 7 8; do cp -n made/pool-baseline.jpg "photos/p$i.jpg"; done
"$qex" pack -q --no-sync -f -o corpus-packed/ corpus/*
"$qex" pack -q --no-sync -f -o photos-packed/ photos/*

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
smaller() { echo "if ($1 < $2) $1 else $2" | bc; }

for job in "pack corpus" "pack photos" "unpack corpus-packed" "unpack photos-packed"; do
  set -- $job
  inputs=("$2"/*)
  best1=999999; best2=999999
  for round in 1 2 3; do
    best1=$(smaller "$(seconds "$qex" "$1" -q --no-sync -f -T 1 -o "out-$1-$2-1/" "${inputs[@]}")" "$best1")
    best2=$(smaller "$(seconds "$qex" "$1" -q --no-sync -f -T 2 -o "out-$1-$2-2/" "${inputs[@]}")" "$best2")
  done
  diff -r "out-$1-$2-1" "out-$1-$2-2" > /dev/null || echo "$1 $2: the outputs differ" >&2
  bytes=$(cat "${inputs[@]}" | wc -c)
  echo "$1 $2: ${#inputs[@]} files, $bytes bytes: -T1 $best1 s, -T2 $best2 s, $(echo "scale=2; $best1 / $best2" | bc)x"
done
