#!/usr/bin/env bash
# plivor-dev plugin-run from the shell, as a reviewer runs it: the reference plugin with the SDK
# found among the resources, and the probe plugin (whose timer fails twice) with PLIVOR_SDK_PATH.
set -uo pipefail
dev="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
work="$(mktemp -d)"
. "$root/scripts/testlib.sh"
clean_on_exit "$work"
at_exit 'remove_run_data "$work"/*.out'
export HOME="$work/home" UV_CACHE_DIR="$work/cache"
unset PYTHONPATH PLIVOR_SDK_PATH
mkdir -p "$HOME/Downloads"
head -c 4096 /dev/zero > "$HOME/Downloads/file"

# start <output file> <plugin folder>: plugin-run in the background; its pid in $pid.
start() {
  "$dev" plugin-run "$2" > "$1" 2>&1 &
  pid=$!
  pids+=($pid)
}
# stop_when <condition command...>: waits (at most 60 s) for the condition, then stops
# plugin-run as Ctrl-C does and waits for it to end.
stop_when() {
  wait_for "$(printf '%q ' "$@")" 600
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
}
has() { grep -qF -- "$2" "$1"; }
timer_failures() { grep -c '"level":"error","source":"log","message":"every(0.1) handler tick failed' "$1" 2>/dev/null; }

expect() {  # expect <output file> <fixed text>
  if ! grep -qF -- "$2" "$1"; then
    bad "$(basename "$1")" "missing \"$2\" in:"; cat "$1"
  fi
}

cp -r "$root/resources/plugin-guide/template" "$work/folder-watch"
start "$work/ref.out" "$work/folder-watch"
stop_when has "$work/ref.out" '4.1 KB'
expect "$work/ref.out" "status running"
expect "$work/ref.out" 'ui {"pluginId":"folder-watch","tileId":"folder","target":"tile","html":"<div class=\"pv-tile\">'
expect "$work/ref.out" '4.1 KB'
expect "$work/ref.out" "stopping"
expect "$work/ref.out" "status stopped"
if grep -q '^status failed' "$work/ref.out"; then bad reference "the reference plugin failed"; cat "$work/ref.out"; fi

cp -r "$here/fixtures/probe" "$work/probe"
export PLIVOR_SDK_PATH="$root/resources/sdk/python"
start "$work/probe.out" "$work/probe"
unset PLIVOR_SDK_PATH
probe_log() { echo "$(sed -n 's/^data folder //p' "$work/probe.out")/logs/plugin-probe.log"; }
two_failures() { [[ "$(timer_failures "$(probe_log)")" == 2 ]]; }
stop_when two_failures
expect "$work/probe.out" 'ui {"pluginId":"probe","tileId":"probe","target":"tile","html":"ready hello","ttlMs":null}'
expect "$work/probe.out" "status stopped"
if grep -q "^status failed" "$work/probe.out"; then bad probe "the probe plugin failed"; cat "$work/probe.out"; fi
# The run's end shows the plugin's log and removes the data folder with it.
data="$(sed -n 's/^data folder //p' "$work/probe.out")"
[[ -n "$data" && ! -e "$data" ]] || bad probe-data-removed "[$data] is left"
grep '^log ' "$work/probe.out" >"$work/probe.log"
errors=$(grep -c '"level":"error","source":"log","message":"every(0.1) handler tick failed: RuntimeError: timer failure [12]"' "$work/probe.log")
tracebacks=$(grep -c 'Traceback (most recent call last)' "$work/probe.log")
if [[ "$errors" != 2 || "$tracebacks" != 2 ]]; then
  bad probe-log "expected 2 timer failures with one traceback each, got $errors and $tracebacks:"; cat "$work/probe.out"
fi

[[ $fails -eq 0 ]] && echo "plugin-run: reference and probe plugins ok"
finish
