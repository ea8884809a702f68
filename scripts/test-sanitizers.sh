#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# every test there. Any finding fails: in a test program it aborts the test, and findings of the
# simulators the tests start (whose exit status no test sees) are caught from the report files.
# Usage: scripts/test-sanitizers.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-asan
scripts/setup.sh "$build_dir" -DLUMO_SANITIZE=ON

trap xvfb_stop EXIT
. scripts/xvfb.sh

reports="$PWD/$build_dir/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir "$build_dir" --output-on-failure -j2 "$@" || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/*
  echo "Sanitizer reports above (kept in $reports)." >&2
  status=1
fi
exit "$status"
