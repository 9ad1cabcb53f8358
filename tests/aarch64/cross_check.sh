#!/usr/bin/env bash
# Builds the harness tests and unqex for AArch64 with the cross compiler and
# runs them under qemu: the coroutines' context switch for that processor,
# and the whole filter on the bundled sample batch; and the fast coefficient
# model's check (fast_model_check.cpp), whose bytes there, through the
# portable steps, must be this processor's. The static cross build
# has no confinement (QEX_CONFINE is not defined: there is no AArch64
# libseccomp to link) and reads no compact files (QEX_COMPACT is not defined:
# there is no AArch64 libzstd either).
# Usage: cross_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
cxx=aarch64-linux-gnu-g++
gtest=/usr/src/googletest/googletest
mkdir -p "$work"
cd "$work"

version=$(sed -n 's/^project(qex VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
flags=(-std=c++20 -O2 -static -Wall -Wextra -I"$src/lib" -I"$src/programs" -I"$src/tests" -DQEX_VERSION="\"$version\"")
harness=$(ls "$src"/programs/unqex/*.cpp | grep -v -e '/main\.cpp$' -e '/run_converter\.cpp$')
converter=$(ls "$src"/programs/unqex/run_converter.cpp "$src"/lib/base/*.cpp "$src"/lib/image/*.cpp "$src"/lib/converter/*.cpp "$src"/lib/container/container_parser.cpp "$src"/lib/container/huge_pages.cpp "$src"/lib/encoder/*.cpp "$src"/lib/output/*.cpp "$src"/lib/jpeg/*.cpp)

if [ ! -f gtest-all.o ]; then
  $cxx -std=c++20 -O1 -I"$gtest" -I"$gtest/include" -c "$gtest/src/gtest-all.cc" -o gtest-all.o
  $cxx -std=c++20 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o gtest_main.o
fi

$cxx "${flags[@]}" -I"$gtest/include" -DQEX_SOURCE_DIR="\"$src\"" -DQEX_BINARY_DIR="\"$work\"" \
  -o harness_tests "$src"/tests/unqex/*.cpp "$src"/tests/support/test_converter.cpp \
  "$src"/tests/support/batch_stream.cpp "$src"/tests/support/codec_stages.cpp $harness \
  "$src"/programs/unqex/context_switch_aarch64.S gtest-all.o gtest_main.o -lpthread
$cxx "${flags[@]}" -o unqex "$src"/programs/unqex/main.cpp $harness "$src"/programs/unqex/context_switch_aarch64.S $converter

# The tests that start the x86-64 executables are left to the native run.
qemu-aarch64 ./harness_tests --gtest_filter='coroutine*:separator*:filter.command_line*:filter.empty*:filter.segments*:filter.an_input*:filter.converter_outputs*:filter.thousands*:filter.shim*'
qemu-aarch64 ./unqex unqex "$src/samples/samples.qexb" samples.jpgb x
cmp samples.jpgb "$src/samples/samples.jpgb"
fast_model=(compact/fast_band_codec compact/fast_coder compact/fast_model compact/fast_model_priors
  compact/fast_vectors compact/edge_transform compact/coefficient_model compact/model_priors compact/band_codec
  compact/block_vectors compact/compact_image compact/luma_spectrum compact/mixing compact/mixing_model
  compact/squash_table base/instruction_set)
fast_sources=("$src/tests/aarch64/fast_model_check.cpp")
for f in "${fast_model[@]}"; do fast_sources+=("$src/lib/$f.cpp"); done
$cxx "${flags[@]}" -o fast_model_check "${fast_sources[@]}"
g++ -std=c++20 -O2 -Wall -Wextra -I"$src/lib" -o fast_model_check_native "${fast_sources[@]}"
./fast_model_check_native > fast_model_native.txt
qemu-aarch64 ./fast_model_check > fast_model_aarch64.txt
cmp fast_model_native.txt fast_model_aarch64.txt
echo "aarch64: harness tests passed, unqex rebuilt the sample batch byte for byte, the fast model's bytes are the same"
