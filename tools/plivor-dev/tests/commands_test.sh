#!/usr/bin/env bash
# plivor-dev commands and invoke as a reviewer runs them, in a fresh HOME.
set -u
dev="$1"
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
fails=0
check() {  # name expected-output expected-code command...
  local name="$1" want="$2" want_code="$3"
  shift 3
  local got code
  got=$("$@" 2>&1)
  code=$?
  if [[ "$got" == "$want" && $code -eq $want_code ]]; then echo "ok $name"; else echo "FAIL $name: [$got] exit $code"; fails=$((fails + 1)); fi
}
rows=$("$dev" commands)
count() { awk -v run="$1" 'run == "" || $2 == run' <<<"$rows" | wc -l; }
check rows 79 0 count ""
check sync 27 0 count sync
check here 6 0 count here
check async 46 0 count async
grep -qx 'open_flyout async bar,overlay 8' <<<"$rows" && echo "ok row-form" || { echo "FAIL row-form"; fails=$((fails + 1)); }
check ui-log-missing 'error: invalid args `level` for command `ui_log`: command ui_log missing required key level' 1 \
  "$dev" invoke bar ui_log '{"message":"m"}'
check acl 'error: Command open_flyout not allowed by ACL' 1 "$dev" invoke notifications open_flyout
check not-found 'error: Command Ui_log not found' 1 "$dev" invoke bar Ui_log
check string-generation 'error: invalid args `generation` for command `close_flyout`: invalid type: string "3", expected an integer' 1 \
  "$dev" invoke bar close_flyout '{"generation":"3"}'
check null-generation 'null' 0 "$dev" invoke bar close_flyout '{"generation":null}'
check reservation '"ready"' 0 "$dev" invoke settings get_reservation_status
check ui-log 'null' 0 "$dev" invoke bar ui_log '{"level":"info","message":"m"}'
state=$("$dev" invoke bar get_ui_state)
keys=$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(",".join(d), d["embedRoot"] == "", d["legalRequired"])' "$state")
check ui-state "language,layout,zOrder,pluginsHidden,pluginsDeactivated,effects,shortcuts,locale,theme,themeName,appearance,popups,settingsWindow,pluginOrder,plugins,dataRoot,embedRoot,legalRequired True True" 0 echo "$keys"
check no-display 'error: monitor selection is not initialized' 1 "$dev" invoke bar get_surface_context
# mcp-serve takes a port of at most five decimal digits up to 65535, and nothing else.
for bad in -1 +1 " 1" "1 " 1x 0x10 65536 000001 ""; do
  check "mcp-serve-port[$bad]" 'usage: plivor-dev mcp-serve <data folder> [--port N]' 2 "$dev" mcp-serve "$HOME" --port "$bad"
done
echo "failures: $fails"
[[ $fails -eq 0 ]]
