#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing), then builds.
# Usage: scripts/setup.sh [BUILD_DIR [CMAKE_OPTION...]]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift $(($# > 0))

packages=(
  build-essential cmake ninja-build pkg-config git file
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev googletest
  libmosquitto-dev mosquitto qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus iproute2
  qt6-httpserver-dev qt6-websockets-dev
  g++-mingw-w64-x86-64 wine64
  clang libclang-rt-14-dev
  cups cups-client libcups2-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk fonts-dejavu-core openbox
)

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
ninja -C "$build_dir" -j"$(nproc)"
