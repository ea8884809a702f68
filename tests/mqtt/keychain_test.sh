#!/usr/bin/env bash
# The MQTT password kept in a real keychain: a secret service in the private D-Bus session this
# script runs in (dbus-run-session), a private broker with a password file and the simulator
# behind it. lumo-cli stores the password, which must not land in config.ini, then reaches the
# device with no other source of the password; once cleared, the login fails.
# Usage: dbus-run-session -- keychain_test.sh LUMO_CLI LUMO_SIM
set -euo pipefail
cli=$1 sim=$2
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A keyring of its own, created unlocked: never the user's, and no prompt for a password.
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'unlock' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 \
  || fail "no secret service could be started"
unset LUMO_MQTT_PASSWORD

password=kept-in-the-keychain
(umask 077; printf 'lumo:%s\n' "$password" > "$work/passwd"; printf '%s\n' "$password" > "$work/sim-pw")
mosquitto_passwd -U "$work/passwd"
# A port below the ephemeral range, so no outgoing connection holds it; another program may still
# take it between the check and the bind, so a broker that does not come up is tried again.
start_broker() {
  local p=$1
  printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\nuser %s\n' \
    "$p" "$work/passwd" "$(id -un)" > "$work/broker.conf"
  printf 'persistence false\nlog_dest stderr\n' >> "$work/broker.conf"
  /usr/sbin/mosquitto -c "$work/broker.conf" >"$work/broker.log" 2>&1 &
  broker=$!
  for _ in $(seq 200); do
    kill -0 "$broker" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && grep -q ' running' "$work/broker.log" && return 0
    sleep 0.1
  done
  kill "$broker" 2>/dev/null; return 1
}
port=
for _ in $(seq 5); do
  p=$((20000 + RANDOM % 12000))
  [ -z "$(ss -Hltn "sport = :$p")" ] || continue
  if start_broker "$p"; then port=$p; pids+=("$broker"); break; fi
done
[ -n "$port" ] || fail "no broker could be started: $(cat "$work/broker.log")"

"$sim" --port 0 --mqtt "127.0.0.1:$port" --id KC-1 --mqtt-password-file "$work/sim-pw" \
  >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q '^mqtt ' "$work/sim.out" && break; sleep 0.1; done
grep -q '^mqtt ' "$work/sim.out" || fail "the simulator did not reach the broker: $(cat "$work/sim.out")"

conf="$work/config.ini"
printf '[mqtt]\nhost=127.0.0.1\nport=%s\nuser=lumo\n' "$port" > "$conf"
printf '%s\n' "$password" | "$cli" --config "$conf" mqtt-password set | grep -q keychain \
  || fail "the password was not kept in the keychain"
! grep -qi password "$conf" || fail "the password landed in config.ini"

out=$("$cli" --config "$conf" --link mqtt --id KC-1 get-system-info) \
  || fail "no answer with the password from the keychain"
[[ $out == *'"name"'* ]] || fail "unexpected answer: $out"

"$cli" --config "$conf" mqtt-password clear >/dev/null
if "$cli" --config "$conf" --timeout-ms 3000 --link mqtt --id KC-1 get-system-info >/dev/null 2>&1; then
  fail "the device was reached after the password was cleared"
fi
echo "1 passed, 0 failed"
