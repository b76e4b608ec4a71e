#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and two Python plugins written with
# the SDK: a click on a tile without a flyout and on a tile with one each reach the tile's plugin
# as the action "tile" with no value, once per click, and the second tile's clicks open and close
# its flyout.
# Run as: xvfb-run -a bash tile_click_desktop_test.sh <plivor> <fixture folder>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
for p in flyer plain; do
  mkdir -p "$HOME/.plivor/plugins/$p"
  cp "$fixtures/plugin.py" "$HOME/.plivor/plugins/$p/plugin.py"
  cp "$fixtures/$p.json" "$HOME/.plivor/plugins/$p/plivor.json"
done
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}, \"pluginOrder\": [\"plugin:plain:main\", \"plugin:flyer:main\"]}" >"$HOME/.plivor/config.json"
# The actions a plugin recorded, one a line.
actions() { cat "$HOME/.plivor/data/$1/actions.txt" 2>/dev/null; }
tile_clicks() { actions "$1" | grep -cx "tile None"; }
overlay_shown() { xwininfo -id "$overlay" 2>/dev/null | grep -q IsViewable; }

start_openbox
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
bar= overlay=
wait_for 'bar=$(by_role bar plivor) && overlay=$(by_role overlay "plivor overlay") && [[ -n "$bar" && -n "$overlay" ]]' 600
[[ -n "$bar" && -n "$overlay" ]] && ok windows || { bad windows "bar=[$bar] overlay=[$overlay]"; finish; }
# Both tiles drawn: a red and a blue block in the bar.
drawn() {
  read -r bx by bw bh <<<"$(frame "$bar")"
  shot bar
  red=$(find_colour bar '#FF0000' "$bx" "$by" "$bw" "$bh")
  blue=$(find_colour bar '#0000FF' "$bx" "$by" "$bw" "$bh")
  [[ -n "$red" && -n "$blue" ]]
}
wait_for drawn 600 && ok tiles-drawn || { bad tiles-drawn "$(log | grep -i 'plugin' | tail -5)"; finish; }
# Settled: the tiles no longer move.
settled() { local a="$red $blue"; sleep 0.5; drawn && [[ "$red $blue" == "$a" ]]; }
wait_for settled 100
read -r rx ry <<<"$red"
read -r ux uy <<<"$blue"

click_at $((ux + 5)) $((uy + 5))
wait_for '[[ $(tile_clicks plain) -ge 1 ]]' 100 && ok plain-tile-action ||
  bad plain-tile-action "the plain plugin received [$(actions plain)]"
click_at $((rx + 5)) $((ry + 5))
wait_for '[[ $(tile_clicks flyer) -ge 1 ]]' 100 && ok flyout-tile-action ||
  bad flyout-tile-action "the flyer plugin received [$(actions flyer)]"
wait_for overlay_shown 100 && ok flyout-opens || bad flyout-opens "$(log | grep -i 'flyout' | tail -3)"
shot flyout
click_at $((rx + 5)) $((ry + 5))
wait_for '! overlay_shown' 100 && ok flyout-closes || bad flyout-closes "$(log | grep -i 'flyout' | tail -3)"
wait_for '[[ $(tile_clicks flyer) -ge 2 ]]' 100
# Once per click, and nothing else.
sleep 0.5
expect_eq plain-once "$(actions plain)" "tile None"
expect_eq flyer-once-a-click "$(actions flyer)" "$(printf 'tile None\ntile None')"

orderly_exit "$app" "$tmp/plivor.out"
finish
