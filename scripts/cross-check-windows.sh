#!/usr/bin/env bash
# Compiles and links the Windows USB backend, and compiles the network socket's (plain Win32, no
# Qt), with the mingw-w64 cross compiler, so a change that breaks them fails here on Linux. The
# .exe is not run.
# Usage: scripts/cross-check-windows.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
cxx=x86_64-w64-mingw32-g++
if ! command -v "$cxx" >/dev/null; then
  echo "cross-check-windows: $cxx not found; install g++-mingw-w64-x86-64 (scripts/setup.sh)" >&2
  exit 1
fi
out="$build_dir/windows/setupapi_driver.exe"
mkdir -p "$(dirname "$out")"
if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -O1 -fmax-errors=20 -static -Ilinks/usb \
    links/usb/setupapi_search.cpp links/usb/usb_port_win.cpp links/usb/usb_identity.cpp \
    tests/links/setupapi_driver.cpp -o "$out" -lsetupapi; then
  echo "cross-check-windows: FAILED to build the Windows USB backend" >&2
  exit 1
fi
if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -O1 -fmax-errors=20 -Ilinks/tcp -c \
    links/tcp/tcp_port_win.cpp -o "$build_dir/windows/tcp_port_win.o"; then
  echo "cross-check-windows: FAILED to build the Windows socket backend" >&2
  exit 1
fi
echo "cross-check-windows: built $out and the socket backend"
