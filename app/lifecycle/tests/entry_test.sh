#!/usr/bin/env bash
# The process entry of the real program, without a display: --provision's exit codes and files,
# an invalid PLIVOR_MEMORY_PROBE, a store endpoint that setup refuses, and the store recovery that
# setup runs before it.
# Run as: bash entry_test.sh <plivor>
set -u
build_dir=$(dirname "$(realpath "$1")")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home"
fresh() { rm -rf "$HOME"; mkdir -p "$HOME"; }
run() { env -u PLIVOR_UV -u DISPLAY -u WAYLAND_DISPLAY PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$tmp/run" "$@" >"$tmp/out" 2>"$tmp/err"; }
mkdir -m 700 "$tmp/run"

# A copy with its reaper but no uv beside it, and none on PATH.
mkdir "$tmp/lone"
cp "$build_dir/plivor" "$build_dir/plivor-reaper" "$tmp/lone/"
fresh
run "$tmp/lone/plivor" --provision; code=$?
check provision-no-uv-2 '[[ $code -eq 2 ]]' "exit $code"
check provision-no-uv-line 'log | grep -q "\"kind\":\"UvMissing\""' "$(log | tail -2)"
check provision-no-config '[[ ! -e "$tmp/home/.plivor/config.json" ]]'

fresh
run env PLIVOR_UV="$build_dir/tools/uv" "$build_dir/plivor" x --provision; code=$?
check provision-uv-0 '[[ $code -eq 0 ]]' "exit $code $(log | tail -2)"
check provision-python-runs '"$tmp"/home/.plivor/tools/cpython-3.14*/bin/python3 -c "pass"'
check provision-ready-line 'log | grep -q "managed python runtime is ready"'
check provision-uv-no-config '[[ ! -e "$tmp/home/.plivor/config.json" ]]'

fresh
run env PLIVOR_MEMORY_PROBE='observe ' "$build_dir/plivor"; code=$?
check probe-exit-1 '[[ $code -eq 1 ]]' "exit $code"
check probe-stderr 'grep -qx "plivor: PLIVOR_MEMORY_PROBE must be observe, no-events, no-state, no-dom or no-clocks; unset it for normal operation" "$tmp/err"' "$(cat "$tmp/err")"
check probe-log-line 'log | grep -q "invalid memory probe; unset PLIVOR_MEMORY_PROBE and restart"'

fresh
run env PLIVOR_STORE_ENDPOINT=http://store.example/ "$build_dir/plivor"; code=$?
check endpoint-exit-1 '[[ $code -eq 1 ]]' "exit $code"
check endpoint-stderr 'grep -qx "plivor: PLIVOR_STORE_ENDPOINT must use https (got http); plain http is for debug builds" "$tmp/err"' "$(cat "$tmp/err")"
check endpoint-logged 'log | grep "\"level\":\"ERROR\"" | grep -q "plain http is for debug builds"'

# An update cut off after the old folder went to its backup: setup brings it back, records its
# receipt, deletes the journal and empties the staging folder before anything else runs.
pending_update() {  # id
  fresh
  local store="$HOME/.plivor/store"
  mkdir -p "$store/backups/x" "$store/staging/x"
  echo '{"id": "x"}' >"$store/backups/x/plivor.json"
  echo half >"$store/staging/x/main.py"
  local receipt='{"repoId": 7, "nameWithOwner": "o/r", "path": "x", "version": "1.0.0", "commit": "c", "treeOid": "t", "installedDigest": "d", "installedAt": 1}'
  printf '{"id": "%s", "hadPrevious": true, "receipt": null, "installedDigest": "d2", "previousReceipt": %s}' "$1" "$receipt" >"$store/transaction.json"
}
pending_update x
run env PLIVOR_STORE_ENDPOINT=http://store.example/ "$build_dir/plivor"
check recovery-logged 'log | grep "replayed the store" | grep -q "\"plugin_id\":\"x\""' "$(log | grep -i store | head -5)"
check recovery-restored '[[ -f "$HOME/.plivor/plugins/x/plivor.json" && ! -e "$HOME/.plivor/store/backups/x" ]]'
check recovery-receipt 'grep -q "\"version\": \"1.0.0\"" "$HOME/.plivor/store/installed.json"' "$(cat "$HOME/.plivor/store/installed.json")"
check recovery-cleared '[[ ! -e "$HOME/.plivor/store/transaction.json" && ! -e "$HOME/.plivor/store/staging" ]]'
pending_update ../x
run env PLIVOR_STORE_ENDPOINT=http://store.example/ "$build_dir/plivor"
check recovery-refused-logged 'log | grep "\"level\":\"ERROR\"" | grep "store recovery is pending; plugin data, backups and journal are retained" | grep -q "is not a valid id"' "$(log | grep -i store | head -5)"
check recovery-refused-kept '[[ -f "$HOME/.plivor/store/transaction.json" && -d "$HOME/.plivor/store/backups/x" && -d "$HOME/.plivor/store/staging" && ! -e "$HOME/.plivor/plugins/x" ]]'
finish
