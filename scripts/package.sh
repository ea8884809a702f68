#!/usr/bin/env bash
# Sets up and builds the programs (scripts/setup.sh --programs), then makes the Debian package and prints its path.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
scripts/setup.sh --programs "$build_dir"
log=$(cd "$build_dir" && cpack -G DEB 2>&1) || { echo "$log" >&2; exit 1; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$log")
[ -n "$deb" ] || { echo "$log" >&2; exit 1; }
echo "$deb"
