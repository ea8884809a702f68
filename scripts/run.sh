#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the tool. With no print server named it starts the
# bundled simulated print server, which announces itself so the tool finds it.
# With --mqtt it starts a private mosquitto broker with a password file and the simulator behind
# it, and opens the window (remote printing on) through a temporary config.ini, so the MQTT link
# can be tried without a real broker and without touching the user's settings.
# With --check it starts the bundled simulator and the window on a display of its own when there
# is none, and exits once the Home page is filled, printing the print server's name and the time
# it took: a check that the set-up works, without a person at the screen.
# Usage: scripts/run.sh [PRINT_SERVER_ADDRESS | --mqtt | --check]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
scripts/setup.sh --programs "$build_dir"
bin="$build_dir/bin"

sim_pid= broker_pid=
cleanup() {
  for pid in $sim_pid $broker_pid; do kill "$pid" 2>/dev/null || true; done
  [ "$(type -t xvfb_stop)" != function ] || xvfb_stop
}
trap cleanup EXIT

check=
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
  . scripts/xvfb.sh
fi

if [ "${1:-}" = "--mqtt" ]; then
  work=$(mktemp -d)
  chmod 700 "$work"
  broker_port=
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    if [ -z "$(ss -Hltn "sport = :$p")" ]; then broker_port=$p; break; fi
  done
  [ -n "$broker_port" ] || { echo "no free TCP port for the broker" >&2; exit 1; }
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  # The password only ever travels through owner-only files and the environment.
  (umask 077; printf 'lumo:%s\n' "$password" > "$work/passwd"; printf '%s\n' "$password" > "$work/sim-password")
  mosquitto_passwd -U "$work/passwd"
  printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\nuser %s\n' \
    "$broker_port" "$work/passwd" "$(id -un)" > "$work/mosquitto.conf"
  /usr/sbin/mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
  broker_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break
    sleep 0.1
  done
  coproc SIM { exec "$bin/lumo-sim" --port 0 --name "Demo Print Server" --mqtt "127.0.0.1:$broker_port" \
                  --id DEMO-1 --mqtt-user lumo --mqtt-password-file "$work/sim-password"; }
  sim_pid=$SIM_PID
  while read -r line <&"${SIM[0]}"; do [[ $line == mqtt* ]] && break; done
  conf="$work/config.ini"
  printf '[system]\nremote=1\n[mqtt]\nhost=127.0.0.1\nport=%s\nuser=lumo\n' "$broker_port" > "$conf"
  echo "Simulated print server DEMO-1 behind the broker 127.0.0.1:$broker_port"
  export LUMO_MQTT_PASSWORD=$password
  if [ -x "$bin/lumo-config" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "Choose \"Connect over MQTT\", then type the device identifier DEMO-1."
    "$bin/lumo-config" --config "$conf"
  else
    "$bin/lumo-cli" --config "$conf" --link mqtt --id DEMO-1 get-system-info
  fi
  exit
fi

host=${1:-}
port=5000
update_port=
if [ -z "$host" ]; then
  work=$(mktemp -d)
  # The simulator also serves firmware over HTTP, so the online update can be tried.
  mkdir "$work/firmware"
  head -c 1048576 /dev/urandom > "$work/firmware/demo-firmware.bin"
  coproc SIM { exec "$bin/lumo-sim" --port 0 --state "$work/sim-state.json" \
                  --name "Demo Print Server" --announce 127.0.0.1:5001 --announce-every 1 \
                  --update-server --http-port 0 --firmware "$work/firmware"; }
  sim_pid=$SIM_PID
  while [ -z "${port_seen:-}" ] || [ -z "$update_port" ]; do
    read -r line <&"${SIM[0]}"
    case $line in
      command-port*) port=${line#command-port }; port_seen=1 ;;
      update-server*) update_port=${line#update-server } ;;
    esac
  done
  # It logs every HTTP request; keep reading so a full pipe never stalls it.
  exec {sim_out}<&"${SIM[0]}"  # a coproc's own descriptor does not reach a background job
  cat <&"$sim_out" >/dev/null &
  host=127.0.0.1
  echo "Simulated print server on $host:$port, its update server on port $update_port"
fi

if [ -x "$bin/lumo-config" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  conf=$(mktemp -d)/config.ini
  printf '[network]\ncommand_port=%s\n' "$port" > "$conf"
  [ -z "$update_port" ] || printf '[update]\nhost=127.0.0.1\nport=%s\n' "$update_port" >> "$conf"
  if [ -n "$check" ]; then
    "$bin/lumo-config" --config "$conf" --connect "$host" --quit-when-filled
  elif [ -n "${1:-}" ]; then
    "$bin/lumo-config" --config "$conf" --connect "$host"
  else
    echo "Choose \"Connect over the network\", then the simulator's address $host."
    "$bin/lumo-config" --config "$conf"
  fi
elif [ -n "$check" ]; then
  echo "run.sh --check: $bin/lumo-config was not built" >&2
  exit 1
else
  [ -x "$bin/lumo-config" ] && echo "No display: showing the print server from the command line instead."
  "$bin/lumo-cli" --host "$host" --port "$port" get-system-info
  "$bin/lumo-cli" --host "$host" --port "$port" get-network-info
  "$bin/lumo-cli" --host "$host" --port "$port" get-wlan-ap
fi
