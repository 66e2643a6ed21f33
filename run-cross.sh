#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM Linux (build-aarch64) and runs the
# whole suite there under qemu-user: plain char unsigned, as on ARM boards.
set -euo pipefail
cd "$(dirname "$0")"
./setup-packages.sh --cross
jobs=$(nproc)
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASTLE_BENCH=OFF >/dev/null
cmake --build build-aarch64 -j"$jobs"
(cd build-aarch64 && ctest --output-on-failure -j"$jobs")
# The arm64 Debian package from the same build, checked by lintian.
./run-package.sh --cross
