#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and runs the installed lumo-cli there: its
# version, and the MQTT and CUPS commands, whose modules must load from <prefix>/lib/lumo-config.
# Usage: installed_layout_test.sh BUILD_DIR VERSION
set -uo pipefail
build_dir=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  fail "cmake --install: $(tail -5 "$tmp/install.log")"
cli=$tmp/prefix/bin/lumo-cli
modules=$tmp/prefix/lib/lumo-config
# Never the user's own settings or keychain.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_CACHE_HOME=$tmp/home/cache
export LUMO_MQTT_PASSWORD=installed-layout-test
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME"

got=$("$cli" --version) || fail "lumo-cli --version failed"
[[ $got == *"$version"* ]] || fail "lumo-cli --version says \"$got\", not $version"

# A loopback port where nothing listens: each command fails at its link (exit 3), after the
# module it needs was loaded.
closed_port() {
  local p
  for p in $(seq 47000 47100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  fail "no closed loopback port in 47000-47100"
}
port=$(closed_port)

# module, then the command that needs it
cases=(
  "lumo-mqtt|--link mqtt --id dev1 --broker 127.0.0.1:$port get-system-info"
  "lumo-cups|add-printer InstalledLayout 127.0.0.1"
)
for case in "${cases[@]}"; do
  module=${case%%|*}
  read -ra args <<<"${case#*|}"
  status=0
  CUPS_SERVER=127.0.0.1:$port LD_DEBUG=libs \
    "$cli" --config "$tmp/none.ini" "${args[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  said=$(grep -v '^ *[0-9]*:' "$tmp/err")
  [[ $said != *"(module $module"* ]] || fail "$module not found in the installed layout: $said"
  grep -q "calling init: $modules/$module.so" "$tmp/err" ||
    fail "$module was not loaded from $modules (exit $status): $said"
  [ "$status" -eq 3 ] || fail "${args[*]}: exit $status, expected 3 (link failed): $said"
done
echo "installed lumo-cli $version loads lumo-mqtt and lumo-cups from $modules"
