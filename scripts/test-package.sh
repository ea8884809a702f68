#!/usr/bin/env bash
# Builds the Debian package from a build tree (scripts/package.sh), checks it with
# desktop-file-validate, appstreamcli and lintian, installs it, runs the installed programs
# against the simulator and under Xvfb, purges it and checks that nothing it installed is left.
# The package never stays installed, whatever fails.
# Usage: scripts/test-package.sh [BUILD_DIR]   (default: build; as root, or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")
package=lumo-config
root=()
[ "$(id -u)" -eq 0 ] || root=(sudo)

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
step() { echo "test-package: $*"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

[ -f "$build_dir/CPackConfig.cmake" ] || fail "$build_dir is no configured build tree (run scripts/setup.sh)"
# Purging at the end would take away a copy someone installed on purpose.
! installed "$package" || fail "$package is installed already; remove it first (apt-get purge $package)"

tools=(lintian desktop-file-utils appstream xvfb xauth x11-utils xdotool dpkg-dev file)
missing=()
for p in "${tools[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  step "installing ${missing[*]}"
  "${root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  xvfb_stop
  if installed "$package"; then
    echo "test-package: purging $package" >&2
    DEBIAN_FRONTEND=noninteractive "${root[@]}" apt-get purge -y -qq "$package" >/dev/null || true
  fi
  rm -rf "$tmp"
  exit "$status"
}
xvfb_stop() { :; }
trap cleanup EXIT

# --- Build and check the package ------------------------------------------------------------
step "scripts/package.sh $build_dir"
deb=$(scripts/package.sh "$build_dir" 2>"$tmp/cpack.log" | tail -1) || true
[ -f "$deb" ] || fail "scripts/package.sh made no package: $(tail -20 "$tmp/cpack.log")"
version=$(dpkg-deb -f "$deb" Version)
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"

dpkg-deb -x "$deb" "$tmp/contents"
desktop-file-validate "$tmp"/contents/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$tmp"/contents/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
step "lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" | tee "$tmp/lintian.log" || fail "lintian found errors"
lintian_warnings=$(grep -c '^W: ' "$tmp/lintian.log" || true)

# --- Install --------------------------------------------------------------------------------
step "installing $deb"
apt_install() { DEBIAN_FRONTEND=noninteractive "${root[@]}" apt-get install -y -qq --no-install-recommends "$deb"; }
apt_install >"$tmp/apt.log" 2>&1 || { "${root[@]}" apt-get update -qq && apt_install >"$tmp/apt.log" 2>&1; } ||
  fail "apt-get install: $(tail -20 "$tmp/apt.log")"
dpkg -L "$package" >"$tmp/files"

# The installed copy's settings, in a home of its own.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_CACHE_HOME=$tmp/home/cache
mkdir -p "$HOME"
config_dir=$XDG_CONFIG_HOME/$package
# No keychain: a secret service of the caller's session must not be asked.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus

got=$(/usr/bin/lumo-cli --version) || fail "/usr/bin/lumo-cli --version failed"
[[ $got == *"$version"* ]] || fail "/usr/bin/lumo-cli --version says \"$got\", not $version"
step "lumo-cli --version: $got"

# --- The simulator and the client -----------------------------------------------------------
coproc sim { exec /usr/bin/lumo-sim --port 0 2>&1; }
sim_pid=$sim_PID sim_out=${sim[0]}
pids+=("$sim_pid")
sim_port=
while read -r -t 30 -u "$sim_out" line; do
  [[ $line =~ ^command-port\ ([0-9]+)$ ]] && { sim_port=${BASH_REMATCH[1]}; break; }
done
[ -n "$sim_port" ] || fail "/usr/bin/lumo-sim --port 0 printed no ready line"
reply=$(/usr/bin/lumo-cli --host 127.0.0.1 --port "$sim_port" get-system-info) ||
  fail "/usr/bin/lumo-cli get-system-info against the simulator on port $sim_port"
[[ $reply == *"{"* ]] || fail "get-system-info printed no reply: $reply"
step "lumo-sim on port $sim_port answered lumo-cli"

# lumo-cli writes and reads the installed copy's config.ini in the user's configuration folder:
# the broker password goes there where no keychain runs, and command_port is taken from there.
printf 'installed-copy\n' | /usr/bin/lumo-cli mqtt-password set >/dev/null 2>"$tmp/err" ||
  fail "lumo-cli mqtt-password set: $(cat "$tmp/err")"
[ -f "$config_dir/config.ini" ] || fail "lumo-cli wrote no $config_dir/config.ini"
printf '[system]\nlanguage=CHS\n[network]\ncommand_port=%s\n' "$sim_port" >>"$config_dir/config.ini"
/usr/bin/lumo-cli --host 127.0.0.1 get-system-info >/dev/null 2>"$tmp/err" ||
  fail "lumo-cli did not take command_port from $config_dir/config.ini: $(cat "$tmp/err")"
step "lumo-cli uses $config_dir/config.ini"

# --- The window -----------------------------------------------------------------------------
. scripts/xvfb.sh
# TITLE of LANGUAGE in the installed main window's language file.
caption() {
  awk -v want="[$1]" '
    { sub(/\r$/, "") }
    /^\[/ { section = toupper($0) }
    section == want && /^TITLE *=/ { sub(/^TITLE *= */, ""); print; exit }
  ' /usr/share/$package/language/main.ini
}
# Starts the installed window and waits for a top-level window captioned $1.
window_shows() {
  local title=$1 pattern
  pattern="^$(printf '%s' "$title" | sed 's/[]\/$*.^[]/\\&/g')\$"
  local pid
  /usr/bin/lumo-config >"$tmp/window.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 300); do
    if LC_ALL=C.UTF-8 xdotool search --name "$pattern" >/dev/null 2>&1; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "/usr/bin/lumo-config ended: $(cat "$tmp/window.log")"
    sleep 0.1
  done
  fail "no window captioned \"$title\" within 30 s; windows: $(xwininfo -root -tree | grep -o '"[^"]*"' | sort -u | tr '\n' ' ')"
}
for language in ENG CHS; do
  title=$(caption "$language")
  [ -n "$title" ] && [ "$title" != "$package" ] || fail "no TITLE for $language in the installed language file"
  if [ "$language" = ENG ]; then
    # The caption of the default language, from a config.ini the window has not seen yet.
    mv "$config_dir/config.ini" "$tmp/config.ini"
    window_shows "$title"
    [ ! -e "$config_dir/config.ini" ] || fail "the window wrote config.ini without a change"
    mv "$tmp/config.ini" "$config_dir/config.ini"
  else
    # language=CHS in the user's config.ini: the window reads that file.
    window_shows "$title"
  fi
  step "lumo-config shows \"$title\" ($language)"
done
[ ! -e /usr/bin/config.ini ] || fail "an installed program wrote /usr/bin/config.ini"

kill -0 "$sim_pid" 2>/dev/null || fail "lumo-sim ended: $(timeout 1 cat <&"$sim_out")"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true

# --- Purge ----------------------------------------------------------------------------------
step "purging $package"
DEBIAN_FRONTEND=noninteractive "${root[@]}" apt-get purge -y -qq "$package" >/dev/null
left=()
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder other packages fill stays; one of ours is removed once empty.
    [ -z "$(ls -A "$path")" ] && left+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$tmp/files"
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"

echo
echo "test-package: OK: $(basename "$deb")"
echo "  desktop-file-validate, appstreamcli: clean; lintian: no error, $lintian_warnings warnings"
echo "  installed $(grep -c . "$tmp/files") paths; lumo-cli $version, lumo-sim, lumo-config checked"
echo "  purged: nothing left"
