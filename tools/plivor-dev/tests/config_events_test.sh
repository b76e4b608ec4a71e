#!/usr/bin/env bash
# plivor-dev invoke --events: update_config through the dispatcher with the real configuration
# store and the real change listener beside it, in a fresh HOME; and the font commands.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp"
cfg="$HOME/.plivor/config.json"
"$dev" config "$HOME/.plivor" >/dev/null
set_value() {  # path value: update_config from the settings window, its output in $out
  out=$("$dev" invoke --events settings update_config "{\"path\":\"$1\",\"value\":$2}" 2>/dev/null)
}
# The line numbers of the lines that start with a text, one a line.
line_of() { grep -n -F -- "$1" <<<"$out" | cut -d: -f1 | tr '\n' ' ' | sed 's/ $//'; }
stamp() { stat -c '%Y.%y' "$cfg"; }

# A value outside its range: the reason, nothing written, no event.
bytes=$(sha256sum <"$cfg")
before=$(stamp)
sleep 1.1  # a rewrite would show in the modification time
set_value layout.margin 100
expect_eq margin-refused "$out" "error: config contains an invalid value: layout.margin must be between 0 and 64"
check margin-bytes-kept '[[ "$(sha256sum <"$cfg")" == "$bytes" && "$(stamp)" == "$before" ]]'
# The current value, and a setting no window follows: null, nothing printed, nothing written.
set_value layout.margin 10
expect_eq margin-same "$out" "null"
check same-bytes-kept '[[ "$(sha256sum <"$cfg")" == "$bytes" && "$(stamp)" == "$before" ]]'
set_value mcp.port 9000
expect_eq mcp-port-silent "$out" "null"
check mcp-port-saved 'grep -q "\"port\": 9000" "$cfg"'

# A theme: its tokens and name, then the layout and the appearance its activation changed.
set_value appearance.tokens '{"--pv-accent":"#123456"}'
expect_eq tokens-set "$(grep -c '^event appearance-changed' <<<"$out")" 1
set_value theme '"paper"'
for event in theme-changed layout-changed appearance-changed; do
  expect_eq "theme-$event-once" "$(grep -c "^event $event " <<<"$out")" 1
done
check theme-name 'grep -q "^event theme-changed {\"theme\":{\"--pv-" <<<"$out" && grep "^event theme-changed" <<<"$out" | grep -q "\"themeName\":\"paper\"}$"'
theme=$(line_of "event theme-changed") layout=$(line_of "event layout-changed") appearance=$(line_of "event appearance-changed")
check theme-order '(( theme < layout && layout < appearance ))' "$out"
expect_eq theme-answer-last "$(tail -1 <<<"$out")" "null"
check theme-saved 'python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(not (d[\"theme\"] == \"paper\" and d[\"appearance\"][\"tokens\"] == {}))" "$cfg"'
# paper puts the bar at the top: the overlays are cleared and the bottom strip released first.
clear=$(line_of 'platform clear_overlays_before_edge_move {"edge":"top"}')
release=$(line_of 'platform schedule_appbar_update {"label":"bar","dock":null,"measurement":null}')
check theme-edge-before-layout '[[ -n "$clear" && -n "$release" ]] && (( clear < release && release < theme ))' "$out"

# A language: the German catalog, and the settings window's German title.
set_value language '"de"'
german=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["settings.title"])' "$(dirname "$(realpath "$0")")/../../../resources/locales/de.json")
check locale-changed 'grep -q "^event locale-changed {\"language\":\"de\",\"locale\":{" <<<"$out"'
check locale-german 'grep "^event locale-changed" <<<"$out" | grep -qF "\"settings.title\":\"$german\""'
expect_eq settings-retitled "$(grep '^title ' <<<"$out")" "title settings $german – plivor"

# The edge back to the bottom: the clear and the release before layout-changed, no level.
set_value layout.position '"bottom"'
expect_eq position-lines "$(grep -v '^null$' <<<"$out" | cut -d' ' -f1-2)" "$(printf 'platform clear_overlays_before_edge_move\nplatform schedule_appbar_update\nevent layout-changed')"
check position-release-no-rect 'grep -qxF "platform schedule_appbar_update {\"label\":\"bar\",\"dock\":null,\"measurement\":null}" <<<"$out"'

# The stacking order: the table's level after every event.
set_value zOrder '"bottom"'
expect_eq z-order-bottom "$out" "$(printf 'event z-order-changed {"zOrder":"bottom"}\nplatform schedule_window_level_update {"label":"bar","level":0}\nnull')"
set_value layout.behavior '"autohide"'
check autohide-level-top 'grep -qxF "platform schedule_window_level_update {\"label\":\"bar\",\"level\":2}" <<<"$out"'
check autohide-releases 'grep -qxF "platform schedule_appbar_update {\"label\":\"bar\",\"dock\":null,\"measurement\":null}" <<<"$out"'

# Without --events nothing but the answer.
expect_run no-events 0 null "$dev" invoke settings update_config '{"path":"zOrder","value":"top"}'

# The font commands through the dispatcher.
fonts=$("$dev" invoke settings font_list '{"query":"mono"}' 2>/dev/null)
expect_eq font-list-generic-first "$(python3 -c 'import json,sys; print(",".join(f["family"] for f in json.loads(sys.argv[1])[:2]))' "$fonts")" "ui-monospace,monospace"
expect_run font-list-bar-refused 1 'error: Command font_list not allowed by ACL' "$dev" invoke bar font_list '{}'
expect_run google-font-unknown 1 'error: Unknown Google font "no-such"; choose a family returned by font_list.' \
  "$dev" invoke bar ensure_google_font '{"id":"no-such"}'
finish
