#!/usr/bin/env bash
# Pictures of the System, Network and Reboot pages, filled from the simulated print server, in
# English and Chinese, and of the error box a bad entry brings up: OUT_DIR/system-ENG.png,
# network-ENG.png, reboot-ENG.png, remote-par-ENG.png (the remote printing parameters dialog),
# wizard-ENG.png (the printer installation wizard),
# error-box-ENG.png, update-progress-ENG.png (a 16 MiB upload halfway), update-online-ENG.png
# (an online update of two files, one with a wrong checksum), the same for CHS, and
# *-CHS-after-switch.png for pages filled in English and then switched to Chinese.
# Usage: scripts/screenshots-pages.sh [OUT_DIR] [BUILD_DIR]   (defaults: shots, build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-shots}
build_dir=${2:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
ninja -C "$build_dir" -j2 lumo-sim page_shots >/dev/null
bin="$build_dir/bin"

sim_pid=
work=$(mktemp -d)
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/firmware"
head -c 300000 /dev/urandom > "$work/firmware/main-2.4.0.bin"
head -c 70000 /dev/urandom > "$work/firmware/web-2.4.0.bin"
# Remote printing parameters for the dialog's picture; the application keys show masked.
cat > "$work/state.json" <<'JSON'
{"mqtt": {"appid": "lumo-demo", "appkey": "demo-key-0001", "dvsno": "LUMO0000001",
          "server_url": "tcp://mqtt.example.com:1883/lumo/print"},
 "yinbao": {"appid": "yb-200145", "appkey": "yb-key-7731", "dvsno": "YB000731",
            "server_url": "ssl://mqtt.yinbao.example.com:8883"}}
JSON
coproc SIM { exec "$bin/lumo-sim" --port 0 --state "$work/state.json" --name "Demo Print Server" \
                --update-server --http-port 0 --firmware "$work/firmware" \
                --wrong-crc web-2.4.0.bin; }
sim_pid=$SIM_PID
port= update_port=
while [ -z "$port" ] || [ -z "$update_port" ]; do
  read -r line <&"${SIM[0]}"
  case $line in
    command-port*) port=${line#command-port } ;;
    update-server*) update_port=${line#update-server } ;;
  esac
done
exec {sim_out}<&"${SIM[0]}"  # the request log must not fill the pipe
cat <&"$sim_out" >/dev/null &

for language in ENG CHS; do
  "$bin/page_shots" --port "$port" --update-port "$update_port" --language "$language" --out "$out"
done
# Filled in English, then switched: what the pages keep across a language switch.
"$bin/page_shots" --port "$port" --language ENG --switch-to CHS --out "$out"
