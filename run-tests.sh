#!/usr/bin/env bash
# Builds and runs every test: plainly, under ASan and UBSan, with plain char
# unsigned (as on ARM), cross-built for aarch64 under qemu-user, then every
# fuzz target for 30 seconds.  On fewer than 8 processors the soak runs 30 s
# in the builds after the plain one and each fuzz target 10 s (5 s on fewer
# than 4), so that the whole command stays within half an hour on two.
set -euo pipefail
cd "$(dirname "$0")"
./setup-packages.sh
# CMake's configure step, quiet unless it fails: then all it said, the
# missing package's name among it, goes to standard error.
configure() {
  local said
  said=$(cmake "$@" 2>&1) || { printf '%s\n' "$said" >&2; return 1; }
}
jobs=$(nproc)
fuzz_seconds=30
if [ "$jobs" -lt 8 ]; then
  fuzz_seconds=10
  [ "$jobs" -lt 4 ] && fuzz_seconds=5
  soak_seconds_after_plain=30
fi
configure -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
./run-package.sh
(cd build && ctest --output-on-failure -R '^(Package|ManualPages)\.')
if [ -n "${soak_seconds_after_plain:-}" ]; then
  export CASTLE_SOAK_SECONDS=${CASTLE_SOAK_SECONDS:-$soak_seconds_after_plain}
fi
configure -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCASTLE_SANITIZE=ON -DCASTLE_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs")
configure -S . -B build-unsigned -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASTLE_UNSIGNED_CHAR=ON -DCASTLE_BENCH=OFF
cmake --build build-unsigned -j"$jobs"
(cd build-unsigned && ctest --output-on-failure -j"$jobs")
./run-cross.sh
./run-fuzz.sh "$fuzz_seconds"
