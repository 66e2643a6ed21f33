#!/usr/bin/env bash
# Builds the Debian package from the release build: build/castle-of-vask_<version>_<arch>.deb
# (--cross: the arm64 one from build-aarch64), then runs lintian on it when
# lintian is installed; its errors fail the run.
set -euo pipefail
cd "$(dirname "$0")"
build=build
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--cross" ]; then
  build=build-aarch64
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake")
fi
jobs=$(nproc)
said=$(cmake -S . -B "$build" "${configure[@]}" 2>&1) || { printf '%s\n' "$said" >&2; exit 1; }
cmake --build "$build" -j"$jobs"
# fakeroot: the files in the package belong to root whoever builds it.
(cd "$build" && rm -f castle-of-vask_*.deb && fakeroot cpack -G DEB >/dev/null)
deb=$(ls "$build"/castle-of-vask_*.deb)
echo "$deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
