#!/usr/bin/env bash
# A batch stream may be cut after any separator: GNU parallel splits it into
# jobs at the separator bytes, runs one filter per job and joins the outputs
# in order; the result must equal one run over the whole stream. Checked with
# the real converter on the sample containers and with the copy converter,
# which gives each segment back as it came, escapes and all.
# Usage: parallel_split.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
command -v parallel >/dev/null || { echo "parallel_split.sh: GNU parallel (Debian: parallel) is missing" >&2; exit 1; }
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
separator=$'\x99\x19\xd3\xff'

# Four copies of the samples: 16 containers of about 100 KB; blocks of
# 150 KB give every job one or two of them.
for i in 1 2 3 4; do cat "$src/samples/samples.qexb"; done > "$work/in.qexb"
for filter in "$build/unqex x - - x" "$build/tests/unqex_test x - - copy"; do
  $filter < "$work/in.qexb" > "$work/single"
  parallel --will-cite --pipe -k --block 150k --recend "$separator" $filter < "$work/in.qexb" > "$work/split"
  cmp "$work/single" "$work/split"
  # The same with the file split in place (--pipepart reads it directly).
  parallel --will-cite --pipepart -a "$work/in.qexb" -k --block 150k --recend "$separator" $filter > "$work/split"
  cmp "$work/single" "$work/split"
  [ -s "$work/single" ]
done
[ "$(cmp "$work/in.qexb" "$work/single" && echo same)" = same ]
echo "parallel: the split runs equal the single runs"
