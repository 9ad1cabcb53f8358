#!/usr/bin/env bash
# Installs every dependency (when run as root), builds everything and runs every
# test; then builds the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs it there too.
# SANITIZE=0 skips the second pass.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/install-deps.sh test; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

if [ "${SANITIZE:-1}" != 0 ]; then
  # ThreadSanitizer on the library's test of eight contexts packing and
  # unpacking at once on eight threads, and on the stream coders' workers
  # (only those programs are built).
  tsan="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None -DQEX_BUILD_BENCH=OFF -DQEX_CONFINE=OFF \
    -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_C_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
  cmake --build build-tsan -j"$(nproc)" --target api_threads_tests stream_tests
  TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/api_threads_tests
  TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/stream_tests

  # -O1, as the sanitizers advise, and no benchmarks. No confinement: the
  # sanitizer runtimes make system calls that the filter forbids (sigaltstack,
  # and ptrace for the leak check). The AArch64 cross check is the normal
  # build's too.
  flags="-O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=None -DQEX_BUILD_BENCH=OFF -DQEX_CONFINE=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
  cmake --build build-sanitize -j"$(nproc)"
  # The leak check is on for the whole suite, and for one run of each program
  # over the samples.
  # The installed library's checks (the C example, the Python module) load
  # libqex into a program that is not instrumented, which the ASan runtime
  # refuses: they are the normal build's.
  ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" \
    -E 'aarch64_cross_check|api_library_check|api_python_tests'
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  build-sanitize/unqex x samples/samples.qexb "$work/samples.jpgb" x
  cmp "$work/samples.jpgb" samples/samples.jpgb
  build-sanitize/qex verify -r samples
  echo "sanitizers: suite passed; unqex and qex ran on the samples without leaks"
fi

if [ "${FUZZ:-1}" != 0 ] && command -v clang++ > /dev/null; then
  # The fuzz targets built as libFuzzer programs under clang (with its
  # sanitizers) and run for a short while each from their seeds and
  # regressions (fuzz/CMakeLists.txt, scripts/run-fuzz.sh); FUZZ=0 skips it,
  # FUZZ_SECONDS sets the time per target.
  fuzz_targets=(separator_codec_fuzz filter_fuzz convert_fuzz pack_fuzz compact_fuzz stream_fuzz embedded_fuzz)
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQEX_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DQEX_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-fuzz -j"$(nproc)" --target "${fuzz_targets[@]}"
  bash scripts/run-fuzz.sh build-fuzz "${FUZZ_SECONDS:-20}" build-fuzz/fuzz-work "${fuzz_targets[@]}"
  echo "fuzzing: every target ran clean"
fi
