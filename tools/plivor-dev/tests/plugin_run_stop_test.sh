#!/usr/bin/env bash
# plivor-dev plugin-run from the shell: Ctrl-C stops a plugin that ignores its shutdown request,
# the program log's events reach standard error, the plugin log is named after the manifest id
# and the run removes the data folder it made; after a kill -9 of plivor-dev nothing of the
# plugin's tree is left, not a child in a session of its own, not a double-forked one, not the
# reaper.
set -uo pipefail
dev="$1"
fixture="$2"
work="$(mktemp -d)"
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$work"
at_exit 'remove_run_data "$work"/*.out'
mark="plugin-run-stop-$$-$RANDOM"

# The folder's name is not the manifest id.
mkdir -p "$work/some-folder"
cp "$fixture" "$work/some-folder/plugin.py"
cat > "$work/some-folder/plivor.json" <<'JSON'
{"id":"contained","name":"Contained","version":"1","protocolVersion":1,"runtime":{"exec":null},
 "command":["python3","plugin.py"],"tiles":[{"id":"main","name":"Main"}]}
JSON

fail_with() { bad plugin-run "$1"; for f in "$work"/*.out "$work"/*.err; do echo "--- $f"; cat "$f"; done; }
running() { grep -q '^status running$' "$1"; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
none_marked() { [[ "$(marked "$mark")" == 0 ]]; }

# Ctrl-C while the plugin ignores shutdown: the run ends on its own, its last word is stopped.
PLIVOR_TEST_RUN="$mark" PLIVOR_TEST_MODE=ignore-shutdown "$dev" plugin-run "$work/some-folder" \
  > "$work/stop.out" 2> "$work/stop.err" &
pid=$!
pids+=($pid)
if ! wait_for 'running "$work/stop.out"' 600; then
  fail_with "the plugin did not start"
else
  kill -INT "$pid"
  wait_for ended 300 || fail_with "plugin-run did not end after Ctrl-C"
  wait "$pid" || fail_with "plugin-run exited with $?"
  grep -q '^stopping$' "$work/stop.out" || fail_with "no stopping line"
  [[ "$(grep '^status ' "$work/stop.out" | tail -1)" == "status stopped" ]] || fail_with "stopped is not the last status"
  grep -q '^plugin log .*/logs/plugin-contained\.log$' "$work/stop.out" || fail_with "the plugin log is not named after the id"
  # The run removes the data folder it made.
  data="$(sed -n 's/^data folder //p' "$work/stop.out")"
  [[ -n "$data" && ! -e "$data" ]] || fail_with "the data folder [$data] is left"
  [[ "$(tail -1 "$work/stop.out")" == "removed data folder $data" ]] || fail_with "no removed line at the end"
  grep -q '"level":"WARN","fields":{"message":"plugin ignored the shutdown request; terminating its process group","plugin":"contained"}' \
    "$work/stop.err" || fail_with "the program log's events are not on standard error"
  wait_for none_marked 100 || fail_with "$(marked "$mark") processes of the stopped plugin are left"
fi

# kill -9 of plivor-dev: the reaper's parent-death signal takes the whole tree down.
PLIVOR_TEST_RUN="$mark" PLIVOR_TEST_MODE=escape PLIVOR_TEST_PIDS="$work/pids" "$dev" plugin-run "$work/some-folder" \
  > "$work/kill.out" 2> "$work/kill.err" &
pid=$!
pids+=($pid)
if ! wait_for 'running "$work/kill.out"' 600 || ! [[ -s "$work/pids" ]]; then
  fail_with "the escaping plugin did not start"
else
  # The plugin, its setsid() child, its double-forked grandchild and the reaper.
  [[ "$(marked "$mark")" -ge 4 ]] || fail_with "expected at least 4 processes of the plugin's tree, found $(marked "$mark")"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_for none_marked 100 || fail_with "$(marked "$mark") processes of the plugin's tree outlived plivor-dev"
fi

[[ $fails -eq 0 ]] && echo "plugin-run: Ctrl-C and kill -9 leave nothing behind"
finish
