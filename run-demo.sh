#!/usr/bin/env bash
# Sets up, builds and runs the castle in this terminal, on a demo host
# directory with a few players, in local mode (no caller line).  Every run
# starts from fresh demo directories under build/demo.
set -euo pipefail
cd "$(dirname "$0")"
./setup-packages.sh
# CMake's configure step, quiet unless it fails: then all it said, the
# missing package's name among it, goes to standard error.
configure() {
  local said
  said=$(cmake "$@" 2>&1) || { printf '%s\n' "$said" >&2; return 1; }
}
configure -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target castle vaskhost node_server
rm -rf build/demo
build/bin/vaskhost make build/demo/host build/demo/castle \
    --node 1 --player 0 --port 0 --graphics 3 --minutes 60 \
    --control "; The demo node: local mode, with the sysop's status line." \
    --control "STATUS ON" >/dev/null
cd build/demo/host
exec ../../bin/castle 1
