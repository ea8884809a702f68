#!/usr/bin/env bash
# Builds the release tree (build-release) and prints the bench's one table, measured in one run.
# Usage: scripts/bench.sh [--quick]   (--quick: fewer pairs, for a look rather than a figure)
# Window rows need a display: our own Xvfb is started when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-release

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"} \
  >/dev/null
ninja -C "$build_dir" bench >/dev/null
# lumo-flood and lumo-soak get rows of their own when this tree has them.
for program in lumo-flood lumo-soak; do
  ninja -C "$build_dir" -t targets all 2>/dev/null | grep -q "^$program:" &&
    ninja -C "$build_dir" "$program" >/dev/null
done

. scripts/xvfb.sh
trap xvfb_stop EXIT
# Qt warns on every program start without one; the table is easier to read without the noise.
[[ -n ${XDG_RUNTIME_DIR:-} ]] || { XDG_RUNTIME_DIR=$(mktemp -d); export XDG_RUNTIME_DIR; }
echo "lumo-bench on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build_dir/bin/lumo-bench" "$@"
