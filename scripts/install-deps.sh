#!/usr/bin/env bash
# Installs what qex needs on Debian 12 (run as root):
#   install-deps.sh run    what building and using qex need: a compiler,
#                          CMake and the three libraries the programs link
#                          (libseccomp, libzstd, libxxhash)
#   install-deps.sh test   that, and what the tests, benchmarks and cross
#                          checks use: GoogleTest, Google Benchmark,
#                          libjpeg-turbo and its tools, ImageMagick, Pillow,
#                          exiftool (EXIF thumbnails for the tests of
#                          embedded images), zstd, xz, GNU parallel, bash-completion, JPEG XL's
#                          tools, pkg-config (the installed library's check)
#                          and the AArch64 cross compiler with qemu
#                          (the default; what CI installs)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
what=${1:-test}
run_packages=(cmake make g++ binutils libseccomp-dev libzstd-dev libxxhash-dev xz-utils)
test_packages=(libgtest-dev libbenchmark-dev libjpeg62-turbo-dev libjpeg-turbo-progs imagemagick python3
  python3-pil libimage-exiftool-perl zstd parallel bash-completion libjxl-tools pkg-config g++-aarch64-linux-gnu qemu-user)
case $what in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [run|test]" >&2; exit 2 ;;
esac
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
