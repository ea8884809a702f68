#!/usr/bin/env bash
# bash completion of lumo-cli, called as bash calls it (COMP_WORDS, COMP_CWORD), in a cache
# folder of its own; and its commands against the ones lumo-cli knows.
# Usage: completion_test.sh COMPLETION_FILE LUMO_CLI
set -uo pipefail
completion=${1:?the completion file}
cli=${2:?lumo-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion"

# complete WORD...: what the completion offers for the last word.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _lumo_cli
    printf '%s\n' "${COMPREPLY[*]}"
}

# expect "WORD..." OFFERED: the last word completes to exactly OFFERED (space-separated).
expect() {
    local words=$1 offered=$2 got
    read -ra argv <<<"$words"
    [[ $words == *' ' ]] && argv+=("")
    got=$(complete_words "${argv[@]}")
    [[ $got == "$offered" ]] || fail "\"$words\": offered \"$got\", expected \"$offered\""
}

export XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CACHE_HOME/lumo-config" "$work/files/lists"
printf '127.0.0.5\n127.0.1.7\n10.9.9.9\n$(touch %s)\n' "$work/expanded" \
    >"$XDG_CACHE_HOME/lumo-config/discovered-hosts"
touch "$work/files/fw.bin" "$work/files/fleet.txt"

# Commands, options and their values.
expect "lumo-cli get-" "get-system-info get-network-info get-wlan-ap"
expect "lumo-cli --raw up" "update update-online"
expect "lumo-cli --ho" "--host --hosts"
expect "lumo-cli --r" "--raw"
expect "lumo-cli --link " "net usb mqtt"
expect "lumo-cli --link m" "mqtt"
expect "lumo-cli --port get" ""
expect "lumo-cli --host 1.2.3.4 restore --w" "--with-identity --wifi-ssid --wifi-password-file"
expect "lumo-cli discover --" "--seconds --addresses-only"
expect "lumo-cli mqtt-password " "set clear"
expect "lumo-cli -- disc" "discover"
# A command's option is no global one.
expect "lumo-cli get-system-info --r" ""

# Addresses discover heard: for --host, each entry of --hosts, and add-printer's ADDRESS.
expect "lumo-cli --host 127." "127.0.0.5 127.0.1.7"
expect "lumo-cli --host 127.0.1" "127.0.1.7"
expect "lumo-cli --hosts 10.9.9.9,127.0.0" "10.9.9.9,127.0.0.5"
# Bash splits ADDRESS:PORT at the colon and puts back only what follows it.
expect "lumo-cli --hosts 10.9.9.9 : 5000,127.0.1" "5000,127.0.1.7"
expect "lumo-cli add-printer Office 10." "10.9.9.9"
complete_words lumo-cli --host "" >/dev/null
[[ -e $work/expanded ]] && fail "a line of the cache file was run as a command"

# File names where a FILE is taken.
expect "lumo-cli --config $work/files/fl" "$work/files/fleet.txt"
expect "lumo-cli --hosts @$work/files/fl" "@$work/files/fleet.txt"
expect "lumo-cli --hosts @$work/files/li" "@$work/files/lists/"
expect "lumo-cli --host h update $work/files/fw" "$work/files/fw.bin"
expect "lumo-cli --host h restore $work/files/fw" "$work/files/fw.bin"
expect "lumo-cli --host h backup --output $work/files/fw" "$work/files/fw.bin"

# No cache file yet (no discover run): nothing offered, no error.
XDG_CACHE_HOME=$work/none expect "lumo-cli --host 1" ""
# A relative XDG_CACHE_HOME does not count: ~/.cache then, as lumo-cli has it.
HOME=$work/home XDG_CACHE_HOME=cache expect "lumo-cli --host 1" ""
mkdir -p "$work/home/.cache/lumo-config"
echo 127.0.0.8 >"$work/home/.cache/lumo-config/discovered-hosts"
HOME=$work/home XDG_CACHE_HOME=cache expect "lumo-cli --host 1" "127.0.0.8"

# Every command offered is one lumo-cli takes, and every command its --help lists is offered.
# lumo-cli is the judge: a word it does not know gives "unknown command". A USB tree without a
# device ends every device command before anything is sent.
printf '[usb]\nsysfs_root=%s\ndev_root=%s\n' "$work/sys" "$work/dev" >"$work/config.ini"
is_command() {
    local said
    said=$("$cli" --config "$work/config.ini" --link usb "$1" --not-an-argument 2>&1 </dev/null)
    [[ $said != *"unknown command"* ]]
}
offered=" $(complete_words lumo-cli "") "
for command in $offered; do
    is_command "$command" || fail "\"$command\" is offered but lumo-cli does not know it"
done
help=$("$cli" --help) || fail "lumo-cli --help failed"
for word in $(grep -oE '(^|  |\| )[a-z][a-z0-9-]+' <<<"$help" | tr -d ' |' | sort -u); do
    [[ $offered == *" $word "* ]] && continue
    is_command "$word" && fail "lumo-cli takes \"$word\" but the completion does not offer it"
done

((failures == 0)) && echo "all completion checks passed"
exit $((failures > 0))
