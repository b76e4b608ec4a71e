#!/usr/bin/env bash
# plivor-dev commands and invoke as a reviewer runs them, in a fresh HOME.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp"
rows=$("$dev" commands)
count() { awk -v run="$1" 'run == "" || $2 == run' <<<"$rows" | wc -l; }
expect_run rows 0 80 count ""
expect_run sync 0 26 count sync
expect_run here 0 6 count here
expect_run async 0 48 count async
check row-form "grep -qx 'open_flyout async bar,overlay 8' <<<\"\$rows\""
expect_run ui-log-missing 1 'error: invalid args `level` for command `ui_log`: command ui_log missing required key level' \
  "$dev" invoke bar ui_log '{"message":"m"}'
expect_run acl 1 'error: Command open_flyout not allowed by ACL' "$dev" invoke notifications open_flyout
expect_run acl-move 1 'error: Command move_flyout not allowed by ACL' "$dev" invoke overlay move_flyout
expect_run not-found 1 'error: Command Ui_log not found' "$dev" invoke bar Ui_log
expect_run string-generation 1 'error: invalid args `generation` for command `close_flyout`: invalid type: string "3", expected an integer' \
  "$dev" invoke bar close_flyout '{"generation":"3"}'
expect_run null-generation 0 'null' "$dev" invoke bar close_flyout '{"generation":null}'
expect_run reservation 0 '"ready"' "$dev" invoke settings get_reservation_status
expect_run ui-log 0 'null' "$dev" invoke bar ui_log '{"level":"info","message":"m"}'
state=$("$dev" invoke bar get_ui_state)
keys=$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(",".join(d), d["embedRoot"] == "", d["legalRequired"])' "$state")
expect_run ui-state 0 "language,layout,zOrder,pluginsHidden,pluginsDeactivated,effects,shortcuts,locale,theme,themeName,appearance,popups,settingsWindow,pluginOrder,plugins,dataRoot,embedRoot,legalRequired True True" echo "$keys"
expect_run no-display 1 'error: monitor selection is not initialized' "$dev" invoke bar get_surface_context
# open_url hands the address to the first xdg-open on PATH as its one argument, never to a shell.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$#" "$@" > "$0.argv"\n' >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
url='https://a/$(touch${IFS}pwned)'
expect_run open-url 0 null env PATH="$tmp/bin:$PATH" "$dev" invoke bar open_url "{\"url\":\"$url\"}"
expect_eq open-url-argv "$(cat "$tmp/bin/xdg-open.argv")" "$(printf '1\n%s' "$url")"
check open-url-no-shell "[[ ! -e pwned && ! -e '$tmp/pwned' && ! -e '$tmp/bin/pwned' ]]"
for refused in 'file:///etc/passwd' 'javascript:alert(1)'; do
  expect_run "open-url-refused[$refused]" 1 "error: refusing to open \"$refused\": only http:// and https:// URLs open externally" \
    "$dev" invoke overlay open_url "{\"url\":\"$refused\"}"
done
expect_run open-url-space 1 'error: refusing to open "https://a/ ": URL contains whitespace or control characters' \
  "$dev" invoke bar open_url '{"url":"https://a/ "}'
# Two pins and two separators written by hand without an id: each is given one of its own once
# the file is read (a separator's in the form a new separator gets), saved in it, and launching
# the second pin opens the second's address.
mkdir -p "$HOME/.plivor"
cp "$HOME/.plivor/config.json" "$tmp/config.before" 2>/dev/null
echo '{"shortcuts": {"pinned": [{"url": "https://first.example/"}, {"separator": true},
  {"url": "https://second.example/", "id": ""}, {"separator": true, "id": ""}]}}' >"$HOME/.plivor/config.json"
pins=$("$dev" invoke bar get_shortcuts)
ids=$(python3 -c 'import json,sys; print(" ".join(p["id"] for p in json.loads(sys.argv[1])["pinned"]))' "$pins")
read -r first sep1 second sep2 <<<"$ids"
check pins-given-ids '[[ -n "$first" && -n "$second" && "$first" != "$second" ]]' "ids [$ids]"
check separators-given-ids '[[ "$sep1" =~ ^sc-separator-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$ &&
                             "$sep2" =~ ^sc-separator-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$ && "$sep1" != "$sep2" ]]' "ids [$ids]"
saved=$(python3 -c 'import json,sys; print(" ".join(p.get("id", "") for p in json.load(open(sys.argv[1]))["shortcuts"]["pinned"]))' \
  "$HOME/.plivor/config.json")
expect_eq pin-ids-saved "$saved" "$ids"
expect_run launch-second-pin 0 null env PATH="$tmp/bin:$PATH" "$dev" invoke bar launch_shortcut "{\"id\":\"$second\"}"
expect_eq second-pin-opened "$(cat "$tmp/bin/xdg-open.argv")" "$(printf '1\n%s' https://second.example/)"
# A later pin that holds the id the first would get keeps it; the first is numbered.
echo "{\"shortcuts\": {\"pinned\": [{\"url\": \"https://first.example/\"}, {\"url\": \"https://third.example/\", \"id\": \"$first\"}]}}" \
  >"$HOME/.plivor/config.json"
pins=$("$dev" invoke bar get_shortcuts)
expect_eq later-pin-keeps-its-id "$(python3 -c 'import json,sys; print(" ".join(p["id"] for p in json.loads(sys.argv[1])["pinned"]))' "$pins")" \
  "$first-2 $first"
if [[ -f "$tmp/config.before" ]]; then cp "$tmp/config.before" "$HOME/.plivor/config.json"; else rm -f "$HOME/.plivor/config.json"; fi
# mcp-serve takes a port of at most five decimal digits up to 65535, and nothing else.
usage_mcp='usage: plivor-dev mcp-serve <data folder> [--port N] [--store]'
for bad in -1 +1 " 1" "1 " 1x 0x10 65536 000001 ""; do
  expect_run "mcp-serve-port[$bad]" 2 "$usage_mcp" "$dev" mcp-serve "$HOME" --port "$bad"
done
# Each option once; nothing else.
expect_run mcp-serve-store-twice 2 "$usage_mcp" "$dev" mcp-serve "$HOME" --store --store
expect_run mcp-serve-port-twice 2 "$usage_mcp" "$dev" mcp-serve "$HOME" --port 1 --port 2
expect_run mcp-serve-other 2 "$usage_mcp" "$dev" mcp-serve "$HOME" --stores
finish
