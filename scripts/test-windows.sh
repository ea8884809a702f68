#!/usr/bin/env bash
# The Windows side that needs no Qt (the USB search and port, the socket backend), cross-compiled
# with mingw-w64 and tested under wine64: its unit tests, then the USB search driver, which must
# say cleanly that no print server is there. Each run has a wine prefix of its own, removed after.
# Debian has no Qt for mingw, so the Qt parts are not built here.
# Usage: scripts/test-windows.sh [BUILD_DIR]   (default: build; the output goes to BUILD_DIR/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
out=$build_dir/windows
# The posix threads flavour: GoogleTest and the tests use the standard thread library.
cxx=x86_64-w64-mingw32-g++-posix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
gtest_src=/usr/src/googletest/googletest
for need in "$cxx" "$wine" "$gtest_src/src/gtest-all.cc"; do
  if [ ! -e "$need" ] && ! command -v "$need" >/dev/null; then
    echo "test-windows: $need not found; run scripts/setup.sh (it installs what is missing)" >&2
    exit 1
  fi
done
launcher=$(command -v ccache || true)

# GoogleTest is built once into the output folder; ninja rebuilds only what changed.
mkdir -p "$out"
src=$(pwd)
cat >"$out/build.ninja" <<NINJA
flags = -std=c++20 -O1 -Wall -Wextra -Werror -fmax-errors=20 -isystem $gtest_src/include
rule cxx
  command = $launcher $cxx \$flags \$extra -MMD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
rule gtest
  command = $launcher $cxx -std=c++20 -O1 -I$gtest_src -isystem $gtest_src/include -c \$in -o \$out
rule lib
  command = rm -f \$out && x86_64-w64-mingw32-ar rcs \$out \$in
rule link
  command = $cxx -static \$in -o \$out \$libs

build gtest/gtest-all.o: gtest $gtest_src/src/gtest-all.cc
build gtest/gtest_main.o: gtest $gtest_src/src/gtest_main.cc
build gtest/libgtest.a: lib gtest/gtest-all.o gtest/gtest_main.o

build obj/setupapi_search.o: cxx $src/links/usb/setupapi_search.cpp
build obj/usb_port_win.o: cxx $src/links/usb/usb_port_win.cpp
build obj/usb_identity.o: cxx $src/links/usb/usb_identity.cpp
build obj/tcp_port_win.o: cxx $src/links/tcp/tcp_port_win.cpp
build obj/setupapi_driver.o: cxx $src/tests/links/setupapi_driver.cpp
  extra = -I$src/links/usb
build obj/usb_identity_test.o: cxx $src/tests/links/usb_identity_test.cpp
  extra = -I$src/links/usb
build obj/usb_port_win_test.o: cxx $src/tests/windows/usb_port_win_test.cpp
  extra = -I$src/links/usb
build obj/tcp_port_win_test.o: cxx $src/tests/windows/tcp_port_win_test.cpp
  extra = -I$src/links/tcp

build setupapi_driver.exe: link obj/setupapi_driver.o obj/setupapi_search.o obj/usb_port_win.o $
    obj/usb_identity.o
  libs = -lsetupapi
build windows_tests.exe: link obj/usb_identity_test.o obj/usb_port_win_test.o $
    obj/tcp_port_win_test.o obj/setupapi_search.o obj/usb_port_win.o obj/usb_identity.o $
    obj/tcp_port_win.o gtest/libgtest.a
  libs = -lsetupapi -lws2_32
NINJA
if ! ninja -C "$out" -j2 --quiet; then
  echo "test-windows: FAILED to build the Windows backends or their tests" >&2
  exit 1
fi

# A prefix made for this run, so every run starts as clean as CI does. No display is needed:
# wineboot and console programs run without X. Mono and Gecko are not asked for.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/lumo-wine.XXXXXX")
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
if ! "$wine" wineboot -i >"$out/wineboot.log" 2>&1; then
  cat "$out/wineboot.log" >&2
  echo "test-windows: wineboot failed" >&2
  exit 1
fi

"$wine" "$out/windows_tests.exe" --gtest_brief=1

# No USB device exists under wine: the driver must end with its "not found" line and status 1.
status=0
driver_out=$("$wine" "$out/setupapi_driver.exe" 2>&1) || status=$?
driver_out=${driver_out//$'\r'/}  # the console's line ends
if [ "$status" -ne 1 ] || [ "$driver_out" != "no print server found (0 USB device interfaces listed)" ]; then
  printf '%s\n' "$driver_out" >&2
  echo "test-windows: the USB search driver under wine gave status $status and the output above" >&2
  exit 1
fi
echo "test-windows: tests passed under wine; the USB search driver found no print server, as it should"
