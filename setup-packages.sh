#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# --cross adds the aarch64 cross compiler, the arm64 builds of the libraries
# and qemu-user to run them (run-cross.sh).  --check (after --cross, if
# given) only prints the missing packages, one a line, and installs nothing.
set -euo pipefail
packages=(build-essential cmake pkg-config libncurses-dev libtelnet-dev libvterm-dev
          libgtest-dev libgmock-dev zlib1g-dev telnet tmux
          dpkg-dev fakeroot lintian man-db groff-base systemd
          clang-14 libclang-rt-14-dev llvm-14   # the fuzz targets: clang, libFuzzer, the symbolizer
          lld                                   # the castle's start-up code laid out together
          libwebsockets-dev chromium fonts-dejavu-core)  # the web door and its browser tests
# node and npm for the web door's page; a machine may have its own build of them.
command -v npm >/dev/null || packages+=(nodejs npm)
cross=false
check_only=false
[ "${1:-}" = "--cross" ] && { cross=true; shift; }
[ "${1:-}" = "--check" ] && check_only=true
if $cross; then
  packages+=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libncurses-dev:arm64
             libtelnet-dev:arm64 libvterm-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
             zlib1g-dev:arm64 libwebsockets17:arm64 libssl-dev:arm64)
fi

# A package counts as installed only in the architecture the build needs:
# the one named after its colon, else this machine's own (or "all", for a
# package that has none).  An arm64 library installed for the cross build
# is not the native one.
native_arch=$(dpkg --print-architecture)
missing_packages() {
  local p name arch
  for p in "${packages[@]}"; do
    name=${p%%:*}
    arch=$native_arch
    [ "$name" != "$p" ] && arch=${p#*:}
    dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
      grep -Eq "^($arch|all) install ok installed\$" || echo "$p"
  done
}

mapfile -t missing < <(missing_packages)
if $check_only; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false
if $cross && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
  mapfile -t missing < <(missing_packages)
fi
if [ ${#missing[@]} -gt 0 ]; then
  $updated || "${sudo_cmd[@]}" apt-get update -qq
  # A bare name is the native architecture's package to apt-get.
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
# libwebsockets' arm64 headers cannot be installed beside the native ones
# (their lws_config.h differs), so the cross build takes them unpacked from
# the package into the git-ignored build-aarch64-deps/, matched to the arm64
# library installed above.
root_dir="$(cd "$(dirname "$0")" && pwd)"
if $cross && ! $check_only; then
  lws_dir=$root_dir/build-aarch64-deps/libwebsockets
  lws_version=$(dpkg-query -W -f='${Version}' libwebsockets17:arm64)
  if [ "$(cat "$lws_dir/version" 2>/dev/null)" != "$lws_version" ]; then
    download=$(mktemp -d)
    (cd "$download" && apt-get download -qq -o APT::Sandbox::User=root "libwebsockets-dev:arm64=$lws_version")
    rm -rf "$lws_dir"
    mkdir -p "$lws_dir"
    dpkg-deb -x "$download"/libwebsockets-dev_*_arm64.deb "$lws_dir"
    echo "$lws_version" >"$lws_dir/version"
    rm -rf "$download"
  fi
fi

# The web door's page (the terminal's script) and its browser tests' driver,
# at the versions web/package-lock.json pins, into the git-ignored
# web/node_modules; a tree that already holds them is kept.
web_dir="$(cd "$(dirname "$0")" && pwd)/web"
if ! $check_only && ! (cd "$web_dir" && npm ls --depth=0 >/dev/null 2>&1); then
  (cd "$web_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
