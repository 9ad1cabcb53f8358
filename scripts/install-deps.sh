#!/usr/bin/env bash
# Installs what qex needs to build and test on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  cmake make g++ binutils libseccomp-dev libzstd-dev libxxhash-dev \
  libgtest-dev libbenchmark-dev \
  libjpeg62-turbo-dev libjpeg-turbo-progs imagemagick python3 python3-pil \
  zstd xz-utils parallel bash-completion libjxl-tools pkg-config \
  g++-aarch64-linux-gnu qemu-user
