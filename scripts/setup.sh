#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing), then builds.
# With --programs it installs only what the programs need to build and run, and builds only them
# (the quick start's main command); without it, everything the tests need too.
# Usage: scripts/setup.sh [--programs] [BUILD_DIR [CMAKE_OPTION...]]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
programs_only=
if [ "${1:-}" = "--programs" ]; then programs_only=1; shift; fi
build_dir=${1:-build}
shift $(($# > 0))

# What the programs need to build and to run, the demo's broker and display check included.
packages=(
  build-essential cmake ninja-build pkg-config git file
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev googletest
  libmosquitto-dev mosquitto qtkeychain-qt6-dev libsecret-1-0 iproute2
  qt6-httpserver-dev qt6-websockets-dev
  cups-client libcups2-dev
  xvfb xauth x11-utils fonts-noto-cjk fonts-dejavu-core
)
# What only the tests use: the keychain's service, the Windows cross compiler and wine, the
# fuzzers' and sanitizers' compiler, a CUPS server, the window tests' tools.
test_packages=(
  gnome-keyring dbus
  g++-mingw-w64-x86-64 wine64
  clang libclang-rt-14-dev
  cups
  xdotool imagemagick openbox
)
[ -n "$programs_only" ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ -n "$programs_only" ]; then
  ninja -C "$build_dir" -j"$(nproc)" programs
else
  ninja -C "$build_dir" -j"$(nproc)"
fi
