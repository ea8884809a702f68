#!/usr/bin/env bash
# Sets up what is missing, builds, starts the services the tests use and runs every test,
# packages, installs, runs and purges the Debian package (scripts/test-package.sh),
# cross-compiles the Windows backends and runs their tests under wine (scripts/test-windows.sh),
# runs the fuzzers for two minutes (scripts/test-fuzz.sh), then runs every test again built with
# the sanitizers (scripts/test-sanitizers.sh).
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
# A newcomer's first step, from a clean clone: the README's main command sets up and builds, then
# runs the window on the bundled simulator until the Home page is filled.
scripts/run.sh --check
scripts/setup.sh "$build_dir"

trap xvfb_stop EXIT
. scripts/xvfb.sh

ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
# The package, from the binaries just tested.
scripts/test-package.sh "$build_dir"
# The Windows USB and socket backends, cross-compiled and tested under wine64; once, as the
# sanitizers do not reach a mingw build.
scripts/test-windows.sh "$build_dir"
# Every decoder of bytes from a peer or a file under the fuzzers, two minutes in all.
scripts/test-fuzz.sh
scripts/test-sanitizers.sh "$@"
