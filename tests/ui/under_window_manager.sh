#!/usr/bin/env bash
# Runs a test program on an X display of its own under a window manager (openbox), which holds
# a window to the size limits it asks for as a user's desktop does.
# Usage: tests/ui/under_window_manager.sh PROGRAM [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  xvfb_stop
}
trap cleanup EXIT

unset DISPLAY  # never the shared display: the window manager would move the other tests' windows
. "$here/../../scripts/xvfb.sh"
[ -n "${xvfb_pid:-}" ] || { echo "no free X display number for Xvfb" >&2; exit 1; }

# A window manager announces itself on the root window once it manages the screen. One that
# ends at once (the machine is loaded) is started again; its own words say why it ended.
wm_log=$(mktemp)
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
for attempt in 1 2 3; do
  openbox --sm-disable >"$wm_log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 200); do
    managed && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  managed && break
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  echo "openbox (attempt $attempt) did not manage the screen: $(cat "$wm_log")" >&2
done
rm -f "$wm_log"
managed || { echo "openbox did not manage the screen in three attempts" >&2; exit 1; }

"$@"
