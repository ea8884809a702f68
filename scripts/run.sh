#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the tool. With no print server named it starts the
# bundled simulated print server, which announces itself so the tool finds it.
# Usage: scripts/run.sh [PRINT_SERVER_ADDRESS]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
scripts/setup.sh "$build_dir"
bin="$build_dir/bin"

sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

host=${1:-}
port=5000
if [ -z "$host" ]; then
  state=$(mktemp -d)/sim-state.json
  coproc SIM { exec "$bin/lumo-sim" --port 0 --state "$state" --name "Demo Print Server" \
                  --announce 127.0.0.1:5001 --announce-every 1; }
  sim_pid=$SIM_PID
  read -r line <&"${SIM[0]}"
  port=${line#command-port }
  host=127.0.0.1
  echo "Simulated print server on $host:$port"
fi

if [ -x "$bin/lumo-config" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  conf=$(mktemp -d)/config.ini
  printf '[network]\ncommand_port=%s\n' "$port" > "$conf"
  if [ -n "${1:-}" ]; then
    "$bin/lumo-config" --config "$conf" --connect "$host"
  else
    echo "Choose \"Use network connection\", then the simulator's address $host."
    "$bin/lumo-config" --config "$conf"
  fi
else
  [ -x "$bin/lumo-config" ] && echo "No display: showing the print server from the command line instead."
  "$bin/lumo-cli" --host "$host" --port "$port" get-system-info
  "$bin/lumo-cli" --host "$host" --port "$port" get-network-info
  "$bin/lumo-cli" --host "$host" --port "$port" get-wlan-ap
fi
