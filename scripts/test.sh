#!/usr/bin/env bash
# Sets up what is missing, builds, starts the services the tests use and runs every test,
# then runs them again built with the sanitizers (scripts/test-sanitizers.sh).
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
scripts/setup.sh "$build_dir"

trap xvfb_stop EXIT
. scripts/xvfb.sh

ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
scripts/test-sanitizers.sh "$@"
