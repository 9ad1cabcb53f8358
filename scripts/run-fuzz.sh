#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (see fuzz/CMakeLists.txt) for
# SECONDS each, with tight limits: 1 GiB of memory (the library's own limit,
# QEX_MEMORY_LIMIT, 256 MiB unless set, so that whatever it lets in fits),
# 5 seconds per input, and the output budgets that the targets check
# themselves (fuzz/output_budget.h, the packer's largest_container_of).
# Each target starts from its checked-in seeds and regressions; what it adds
# goes to WORK/corpus/NAME, inputs that fail it to WORK/NAME-crash-... (move
# them to fuzz/regressions/NAME once fixed).
#   run-fuzz.sh BUILD_DIR [SECONDS] [WORK] [TARGET...]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS] [WORK] [TARGET...]}
seconds=${2:-60}
work=${3:-$build/fuzz-work}
shift $(( $# < 3 ? $# : 3 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(separator_codec_fuzz filter_fuzz convert_fuzz pack_fuzz compact_fuzz stream_fuzz embedded_fuzz)
export QEX_MEMORY_LIMIT=${QEX_MEMORY_LIMIT:-256M}
# Two threads per target (helpers and the thread that joins them still run):
# on every core of a shared machine, a sanitized rebuild of a large cut
# container went past the time per input.
export QEX_THREADS=${QEX_THREADS:-2}
mkdir -p "$work"
failed=0
for target in "${targets[@]}"; do
  program=$build/fuzz/$target
  [ -x "$program" ] || { echo "run-fuzz.sh: $program is missing" >&2; failed=1; continue; }
  mkdir -p "$work/corpus/$target"
  "$program" -rss_limit_mb=1024 -timeout=5 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$target-" "$work/corpus/$target" \
    "$here/fuzz/seeds/$target" "$here/fuzz/regressions/$target" > "$work/$target.log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$' | tail -1)
  echo "$target: exit $status, ${runs:-?} runs in ${seconds} s (log: $work/$target.log)"
  [ $status -eq 0 ] || failed=1
done
exit $failed
