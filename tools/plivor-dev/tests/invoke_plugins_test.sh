#!/usr/bin/env bash
# plivor-dev invoke --with-plugins over a fresh HOME with one Python plugin: a tile action with
# value false reaches the plugin as `event` with exactly {"action", "tileId", "value"} in that
# order; a tile id that differs in case is refused with the declared ids; a plugin that is not
# registered is refused. Run as: bash invoke_plugins_test.sh <plivor-dev> <fixtures folder>
set -u
dev=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" PLIVOR_TEST_RECORD="$tmp/record"
mkdir -p "$HOME/.plivor/plugins/flyout"
cp "$fixtures/flyout_plugin.py" "$HOME/.plivor/plugins/flyout/plugin.py"
cp "$fixtures/flyout_plugin.json" "$HOME/.plivor/plugins/flyout/plivor.json"

out=$("$dev" invoke --with-plugins bar plugin_action '{"pluginId":"flyout","tileId":"main","action":"toggle","value":false}' 2>"$tmp/err")
expect_eq action-answer "$out" "null"
params=$(python3 - "$tmp/record" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    msg = json.loads(line, object_pairs_hook=lambda pairs: pairs)
    d = dict(msg)
    if d.get("method") == "event":
        print(json.dumps(dict(d["params"]), separators=(",", ":")))
PY
)
expect_eq event-params "$params" '{"action":"toggle","tileId":"main","value":false}'

out=$("$dev" invoke --with-plugins bar plugin_action '{"pluginId":"flyout","tileId":"Main","action":"tile"}' 2>>"$tmp/err")
expect_eq unknown-tile "$out" 'error: plugin "flyout" has no tile "Main"; declared tiles: main, second'
# A leftover folder without a manifest is no plugin: the wait does not count it.
mkdir -p "$HOME/.plivor/plugins/leftover"
start=$SECONDS
out=$("$dev" invoke --with-plugins bar plugin_action '{"pluginId":"nope","tileId":"main","action":"tile"}' 2>>"$tmp/err")
check leftover-folder-not-awaited '(( SECONDS - start < 50 ))' "took $((SECONDS - start)) s"
expect_eq not-registered "$out" 'error: no plugin with id "nope" is registered'
# Without the flag no supervisor runs: the command says so instead of waiting.
out=$("$dev" invoke bar plugin_action '{"pluginId":"flyout","tileId":"main","action":"tile"}' 2>>"$tmp/err")
check without-plugins '[[ "$out" == error:* ]]' "$out"
[[ $fails -eq 0 ]] || tail -20 "$tmp/err"
finish
