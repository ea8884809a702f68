#!/usr/bin/env bash
# Pictures of the desktop tool against the simulated print server, in English and Chinese:
#   OUT_DIR/main-ENG.png, main-CHS.png        the main window with the Home page filled
#   OUT_DIR/discovery-ENG.png, discovery-CHS.png  the discovery dialog listing the simulator
#   OUT_DIR/usb-wait-ENG.png, usb-wait-CHS.png    the USB wait dialog, cable out
#   OUT_DIR/main-usb-ENG.png, main-usb-CHS.png    the Home page filled over USB
# It builds nothing: it runs lumo-config and lumo-sim from BUILD_DIR/bin. Without a DISPLAY it
# starts its own Xvfb. Needs xdotool (to pick the network link in the connection dialog) and
# ImageMagick's import.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (defaults: build, shots)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
out=${2:-shots}
bin="$build_dir/bin"
for program in lumo-config lumo-sim; do
  [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first" >&2; exit 2; }
done
for tool in xdotool import xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xdotool imagemagick x11-utils)" >&2; exit 2; }
done
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid= sim_pid= tool_pid=
cleanup() {
  for pid in $tool_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Runs cmd until it succeeds, at most about seconds long.
retry() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  retry 10 xdpyinfo || { echo "Xvfb did not start" >&2; exit 1; }
fi

# A UDP port nobody listens on, for the tool's discovery listener.
discovery_port=
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  if [ -z "$(ss -Hlun "sport = :$p")" ]; then discovery_port=$p; break; fi
done
[ -n "$discovery_port" ] || { echo "no free UDP port found" >&2; exit 1; }

coproc SIM { exec "$bin/lumo-sim" --port 0 --state "$work/state.json" --name "Demo Print Server" \
                --announce "127.0.0.1:$discovery_port" --announce-every 0.5 --usb "$work/usb"; }
sim_pid=$SIM_PID
read -r line <&"${SIM[0]}"
command_port=${line#command-port }

# The id of the tool's visible window whose title is $1, once it is there.
window_named() {
  retry 15 xdotool search --onlyvisible --name "^$1\$" || return 1
  xdotool search --onlyvisible --name "^$1\$" | head -n 1
}
title() {  # TITLE of a window's language file, in $language
  awk -v s="[$language]" '$0==s{f=1;next} /^\[/{f=0} f&&/^TITLE=/{sub(/^TITLE=/,"");print;exit}' \
    "$bin/language/$1.ini" | tr -d '\r'
}
# Saves the part of the screen the main window covers.
shoot() {
  local id=$1 file=$2 x y w h
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/{print "x="$4} /Absolute upper-left Y/{print "y="$4} /Width:/{print "w="$2} /Height:/{print "h="$2}')"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$file"
  echo "$file"
}
stop_tool() { kill "$tool_pid" 2>/dev/null || true; wait "$tool_pid" 2>/dev/null || true; tool_pid=; }

for language in ENG CHS; do
  conf="$work/config-$language.ini"
  printf '[system]\nlanguage=%s\n[network]\ncommand_port=%s\ndiscovery_port=%s\n' \
    "$language" "$command_port" "$discovery_port" > "$conf"
  main_title=$(title main)

  # The Home page, connected straight to the simulator.
  "$bin/lumo-config" --config "$conf" --connect 127.0.0.1 >/dev/null 2>&1 &
  tool_pid=$!
  main=$(window_named "$main_title")
  sleep 2  # the first connect runs half a second after the window shows; give it time to fill
  shoot "$main" "$out/main-$language.png"
  stop_tool

  # The connect flow as a user runs it: pick the network link, then the discovery dialog.
  "$bin/lumo-config" --config "$conf" >/dev/null 2>&1 &
  tool_pid=$!
  main=$(window_named "$main_title")
  dialog=$(window_named "$(title conn_type)")
  xdotool windowfocus --sync "$dialog"
  xdotool key Down Return  # from the USB choice down to the network choice; Apply
  window_named "$(title wait_net)" >/dev/null
  sleep 1.5  # announcements come every half second; the list is read every 100 ms
  shoot "$main" "$out/discovery-$language.png"
  stop_tool

  # Over USB: the wait dialog while the cable is out, then the Home page once it is plugged in.
  echo unplug >&"${SIM[1]}"
  printf '[system]\nlanguage=%s\n[usb]\nsysfs_root=%s\ndev_root=%s\n' \
    "$language" "$work/usb/sys" "$work/usb/dev" > "$conf"
  "$bin/lumo-config" --config "$conf" >/dev/null 2>&1 &
  tool_pid=$!
  main=$(window_named "$main_title")
  dialog=$(window_named "$(title conn_type)")
  xdotool windowfocus --sync "$dialog"
  xdotool key Return  # the USB choice is the first; Apply
  window_named "$(title wait_usb)" >/dev/null
  sleep 0.5  # let its progress bar move
  shoot "$main" "$out/usb-wait-$language.png"
  echo plug >&"${SIM[1]}"
  sleep 2.5  # the window polls once a second, then fills the Home page
  shoot "$main" "$out/main-usb-$language.png"
  stop_tool
done
