# Sourced by the test scripts: windows under test need a display, so start our own X server
# when there is none. The caller's EXIT trap runs xvfb_stop.
# -noreset: the server would otherwise start over when its last client leaves, and a client
# connecting at that moment is refused.
xvfb_stop() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true; }
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  # The socket file exists a moment before the server accepts on it: wait until it answers.
  for _ in $(seq 1 200); do
    [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
