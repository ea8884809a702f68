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

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# A window manager announces itself on the root window once it manages the screen.
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm_pid" 2>/dev/null || { echo "openbox ended before it managed the screen" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" ||
  { echo "openbox did not manage the screen within 20 s" >&2; exit 1; }

"$@"
