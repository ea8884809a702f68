#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each from its seed corpus for a bounded time. A crash, leak, hang, memory
# blow-up or sanitizer report fails the run; the input that caused it is kept in
# build-fuzz/findings/. The committed corpus is only read: new inputs go to a temporary folder
# that is thrown away.
# Usage: scripts/test-fuzz.sh [--seconds N] [TARGET...]
#   N: seconds for the whole run, split evenly across the targets (default 120, or the
#   environment's LUMO_FUZZ_SECONDS). TARGET: run only these (reply_net, ini, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${LUMO_FUZZ_SECONDS:-120}
only=()
while (($#)); do
  case $1 in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) only+=("$1"); shift ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ ]] || { echo "--seconds needs a whole number, not \"$seconds\"" >&2; exit 2; }

build_dir=build-fuzz
scripts/setup.sh "$build_dir" -DLUMO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++

targets=()
for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
((${#only[@]})) && targets=("${only[@]}")
per=$((seconds / ${#targets[@]}))
((per > 0)) || per=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$PWD/$build_dir/findings"
rm -rf "$findings"
# Leaks are checked after every input; an abort on undefined behaviour is already compiled in.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
printf '%-12s %10s %9s %8s  %s\n' target executions cpu-s new-units result
for t in "${targets[@]}"; do
  fuzzer="$build_dir/bin/fuzz_$t"
  [[ -x $fuzzer && -d fuzz/corpus/$t ]] || { echo "no fuzz target $t" >&2; exit 2; }
  mkdir -p "$work/$t/corpus" "$work/$t/found"
  log="$work/$t/log"
  rc=0
  # The first folder takes what the run finds; the committed seeds are only read.
  TIMEFORMAT='%U %S'
  { time "$fuzzer" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$t/found/" "$work/$t/corpus" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?; } \
    2>"$work/$t/time"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cpu=$(awk '{printf "%.1f", $1 + $2}' "$work/$t/time")
  units=$(find "$work/$t/corpus" -type f | wc -l)
  result=ok
  if ((rc != 0)) || grep -q 'runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer' "$log"; then
    result=FAILED
    status=1
    mkdir -p "$findings/$t"
    cp "$log" "$findings/$t/log"
    cp "$work/$t/found/"* "$findings/$t/" 2>/dev/null || true
  fi
  printf '%-12s %10s %9s %8s  %s\n' "$t" "${execs:-?}" "$cpu" "$units" "$result"
done

if ((status)); then
  for log in "$findings"/*/log; do
    echo "==== $log" >&2
    grep -A40 -m1 'ERROR: \|runtime error:\|broken promise\|==[0-9]*==' "$log" >&2 || tail -40 "$log" >&2
  done
  echo "Findings kept in $findings; rerun one with $build_dir/bin/fuzz_TARGET FILE." >&2
fi
exit "$status"
