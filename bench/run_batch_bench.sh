#!/usr/bin/env bash
# Runs batch_filter_bench on the batch of make_batch.sh: unqex with the real
# converter, and the filter alone (unqex_test with its copy converter, which
# passes each segment through unchanged), each beside cat; output to
# /dev/null and into a pipe.
#   run_batch_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-5}
batch=$build/bench/batch
bash "$here/bench/make_batch.sh" "$batch" "$build/qex"
stream=$batch/plain-containers.qexb
echo "stream: $(ls "$batch/jpeg" | wc -l) generated and $(ls "$batch/corpus" 2>/dev/null | wc -l) real-world JPEG files, $(grep -c . "$batch/pack.log" || true) lines of packing messages"
for output in null pipe; do
  "$build/bench/batch_filter_bench" "$stream" "$rounds" "$output" \
    "unqex (real converter)=$build/unqex x - - x" \
    "filter alone (copy)=$build/tests/unqex_test x - - copy"
done
