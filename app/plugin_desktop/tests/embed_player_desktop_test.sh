#!/usr/bin/env bash
# The real program under Xvfb and openbox, with a fresh HOME, a loopback https provider the
# program trusts and a Python plugin whose pinned flyout shows the provider's player as the
# sanitizer asks (a titled iframe with its https embed URL). A click on the tile opens the
# flyout: the media embed server's page frames the player, whose document request reaches the
# provider with the application origin as Referer; the frame the player itself holds is refused
# before any request, and the plugin's log says so.
# Run as: xvfb-run -a bash embed_player_desktop_test.sh <plivor> <fixture plugin folder>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixture=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
export PLIVOR_LOG="info,plivor::host=debug,plivor::surfaces=debug"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"

# The provider: an https stand-in with its own CA, which joins the system's bundle inside a mount
# namespace of the program's own (only where one can be made).
if ! can_trust_standin; then
  echo "skip: no mount namespace for the provider's CA"
  exit 0
fi
start_standin "$tmp/provider"
provider="https://127.0.0.1:$standin_port"
mkdir -p "$tmp/provider/site/embed"
echo '{"content_type": "text/html"}' >"$tmp/provider/mode.json"
echo "<!doctype html><title>player</title><body style=\"margin:0;background:#0000ff\">
  <iframe src=\"$provider/embed/nested.html\"></iframe></body>" >"$tmp/provider/site/embed/player.html"
echo '<!doctype html><p>nested</p>' >"$tmp/provider/site/embed/nested.html"
cp -r "$fixture" "$HOME/.plivor/plugins/player"
echo "$provider/embed/player.html" >"$HOME/.plivor/plugins/player/provider.txt"
# What the provider was asked for: "<path> <referer>" lines.
asked() {
  python3 - "$tmp/provider/requests.log" <<'PY'
import json, sys
try:
    for line in open(sys.argv[1], encoding="utf-8"):
        r = json.loads(line)
        print(r["path"], r["headers"].get("referer", "-"))
except OSError:
    pass
PY
}

start_openbox
sleep 0.5
"${trusting_standin[@]}" "$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)

bar=
wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"")' 600
read -r bx by bw bh <<<"$(frame "${bar:-0}")"
tile=
wait_for 'shot bar && tile=$(find_colour bar "#FF0000" $bx $by $bw $bh) && [[ -n "$tile" ]]' 600
if [[ -n "$tile" ]]; then
  ok tile-drawn
  read -r tx ty <<<"$tile"
  click_at $((tx + 4)) $((ty + 4))
else
  bad tile-drawn "no red pixel in the bar at $bx,$by ${bw}x$bh: $(log | grep -i player | tail -3)"
fi

wait_for 'asked | grep -q "^/embed/player.html "' 150
expect_eq player-requested-with-identity "$(asked | grep '^/embed/player.html ' | head -1)" \
  "/embed/player.html https://plivor.localhost/"
# The player's own frame is refused, and the author reads why in the plugin's log.
plugin_log="$HOME/.plivor/logs/plugin-player.log"
wait_for "grep -q 'a frame in the flyout was refused' '$plugin_log'" 100 && ok refusal-in-plugin-log ||
  bad refusal-in-plugin-log "$(cat "$plugin_log" 2>/dev/null | tail -3; log | grep -i 'refused' | tail -3)"
grep 'a frame in the flyout was refused' "$plugin_log" 2>/dev/null | grep -qF "$provider/embed/nested.html" &&
  ok refusal-names-frame || bad refusal-names-frame "$(grep refused "$plugin_log" 2>/dev/null)"
sleep 0.5
check nested-never-requested '! asked | grep -q "^/embed/nested.html "' "$(asked)"
# The player drew in the flyout: its blue page above the bar.
wait_for 'shot player && [[ -n "$(find_colour player "#0000FF" 0 0 $(xwininfo -root | awk "/Width:/ {print \$2}") $by)" ]]' 50 &&
  ok player-drawn || bad player-drawn "no blue pixel above the bar"
orderly_exit "$app" "$tmp/plivor.out"
finish
