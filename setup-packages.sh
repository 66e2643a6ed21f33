#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# --cross adds the aarch64 cross compiler, the arm64 builds of the libraries
# and qemu-user to run them (run-cross.sh).
set -euo pipefail
packages=(build-essential cmake pkg-config libncurses-dev libtelnet-dev libvterm-dev
          libgtest-dev libgmock-dev zlib1g-dev telnet tmux
          clang-14 libclang-rt-14-dev llvm-14)  # the fuzz targets: clang, libFuzzer, the symbolizer
cross=false
[ "${1:-}" = "--cross" ] && cross=true
if $cross; then
  packages+=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libncurses-dev:arm64
             libtelnet-dev:arm64 libvterm-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
             zlib1g-dev:arm64)
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false
if $cross && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $updated || "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
