#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and the guide's template plugin: once
# its start-up has settled, a minute left alone adds no line to the program's log.
# The update feed and the store point at a closed loopback port, so their failures come at once
# instead of after a resolver's timeout; the first update check (a minute after the start) and the
# first catalog refresh (ninety seconds after it) come before the quiet minute is counted.
# Run as: xvfb-run -a bash quiet_rest_test.sh <plivor> <template folder>   (KEEP=1 keeps the folder)
set -u
plivor=$(realpath "$1")
template=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
cp -r "$template" "$HOME/.plivor/plugins/template"
mkdir -p "$HOME/Downloads"
echo "{\"mcp\": {\"port\": $(free_port)}}" >"$HOME/.plivor/config.json"
closed=$(free_port)
export PLIVOR_UPDATE_ENDPOINT="https://127.0.0.1:$closed/latest.json" PLIVOR_STORE_ENDPOINT="https://127.0.0.1:$closed/"

start_openbox
wait_tenths=1200
"$plivor" >"$tmp/plivor.out" 2>&1 &
pids+=($!)
check_soon plugin-running '[[ $(log | grep -c "\"plugin running\"") -ge 1 ]]'
check_soon first-update-check '[[ $(log | grep -c "update check failed") -ge 1 ]]'
check_soon first-catalog-refresh '[[ $(log | grep -c "could not refresh the Community Catalog") -ge 1 ]]'
# Settled: the log did not grow for five seconds.
settled() { local n; n=$(log | wc -l); sleep 5; [[ $(log | wc -l) -eq $n ]]; }
wait_for settled 12 || bad settled "$(log | tail -3)"
before=$(log | wc -l)
sleep 60
added=$(log | tail -n +$((before + 1)))
[[ -z "$added" ]] && ok quiet-minute || bad quiet-minute "$(cut -c1-300 <<<"$added")"
finish
