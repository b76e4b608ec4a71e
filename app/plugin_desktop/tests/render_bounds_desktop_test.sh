#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and two Python plugins written with
# the SDK: one blinks its tile red and blue every 0.5 s, the other sends what the page's parser
# would make into millions of elements or attributes — a popup of 5,000 formatting elements left
# open before 5,000 blocks (25 M elements), a tile of 700 of them every 1.5 s, a tile of one span
# with 60,000 attributes every 1.5 s, a flyout of 3,000 opened and sent again while open — and a
# flyout of 200,000 words. Each is refused with its warning in the plugin's log (the words are
# shown, cut to the screen), the blinking tile goes on changing through each, a refusal is said
# again once the plugin has started again, no error is logged and the program with its page
# processes stays within 400 MB of what it took at rest.
# Run as: xvfb-run -a bash render_bounds_desktop_test.sh <plivor> <fixture folder>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
for p in blink bombs; do cp -r "$fixtures/$p" "$HOME/.plivor/plugins/$p"; done
port=$(free_port)
cat >"$HOME/.plivor/config.json" <<EOF2
{"mcp": {"port": $port}, "layout": {"dividerRatio": 0.15},
 "pluginOrder": ["plugin:blink:main", "plugin:bombs:open", "plugin:bombs:words", "plugin:bombs:heavy", "plugin:bombs:attrs"]}
EOF2
plugin_log="$HOME/.plivor/logs/plugin-bombs.log"
said() { local n; n=$(grep -cF -- "$1" "$plugin_log" 2>/dev/null); echo "${n:-0}"; }
pixel_at() {  # shot colour x y w h: the first pixel of the colour as "x y", or nothing
  convert "$tmp/$1.png" -crop "${5}x${6}+${3}+${4}" +repage txt:- 2>/dev/null | grep -m1 -i "$2" |
    sed 's/:.*//; s/,/ /' | awk -v ox="$3" -v oy="$4" '{print $1 + ox, $2 + oy}'
}
# Where a colour is on the bar once the bar has settled (two frames half a second apart agree,
# its tiles' notes drawn): "x y", or nothing.
locate() {  # colour
  local a
  for _ in $(seq 1 20); do
    a=$(frame "$bar"); sleep 0.5; [[ "$(frame "$bar")" == "$a" ]] && break
  done
  read -r bx by bw bh <<<"$(frame "$bar")"
  shot place
  pixel_at place "$1" "$bx" "$by" "$bw" "$bh"
}
seen() {  # colour: on the bar now
  read -r bx by bw bh <<<"$(frame "$bar")"
  shot now
  [[ -n "$(pixel_at now "$1" "$bx" "$by" "$bw" "$bh")" ]]
}
# The blinking tile turns red, blue and red again, a few seconds allowed for each.
paints() {
  wait_for "seen '#FF0000'" 60 && wait_for "seen '#0000FF'" 60 && wait_for "seen '#FF0000'" 60
}
mark="render-bounds-$$"
start_openbox
PLIVOR_TEST_RUN=$mark "$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
bar=
wait_for 'bar=$(by_role bar)' 600 && ok bar-shown || { bad bar-shown "no bar window: $(output_end "$tmp/plivor.out")"; finish; }
read -r bx by bw bh <<<"$(frame "$bar")"
tiles_drawn() {
  read -r bx by bw bh <<<"$(frame "$bar")"
  shot tiles
  [[ -n "$(pixel_at tiles '#FFFF00' "$bx" "$by" "$bw" "$bh")" && -n "$(pixel_at tiles '#00FFFF' "$bx" "$by" "$bw" "$bh")" ]]
}
wait_for tiles_drawn 600 && ok tiles-drawn || bad tiles-drawn "the two flyout tiles are not on the bar at $(frame "$bar")"
paints && ok blink-at-rest || bad blink-at-rest "the blinking tile does not change"
rest=$(marked_rss "$mark")
# Every half second the memory of the program and its page processes, its largest kept.
( while :; do marked_rss "$mark" >>"$tmp/rss"; sleep 0.5; done ) &
pids+=($!)
peak() { sort -n "$tmp/rss" | tail -1; }

touch "$HOME/.plivor/data/bombs/go"
# The popup, the tile of 700 and the span of 60,000 attributes: each refused, said in the log.
check_soon popup-refused "[[ \$(said 'rendering of \\\"open\\\" (popup) refused') -ge 1 ]]"
check_soon tile-refused "[[ \$(said 'rendering of \\\"heavy\\\" (tile) refused') -ge 1 ]]"
check_soon attributes-refused "[[ \$(said 'rendering of \\\"attrs\\\" (tile) refused: an element with 60000 attributes') -ge 1 ]]"
paints && ok blink-beside-refused-tiles || bad blink-beside-refused-tiles "the blinking tile stood still beside the refused popup and tiles"

# The flyout of 3,000, opened and sent again while open: each rendering refused and said.
read -r yx yy <<<"$(locate '#FFFF00')"
click_at $((yx + 20)) $((yy + 16))
flyout_said() { said 'rendering of \"open\" (flyout) refused'; }
check_soon flyout-refused '[[ $(flyout_said) -ge 1 ]]'
first=$(flyout_said)
check_soon flyout-resent-refused "[[ \$(flyout_said) -gt $first ]]"
paints && ok blink-beside-refused-flyout || bad blink-beside-refused-flyout "the blinking tile stood still beside the open flyout"
xdotool key Escape

# The flyout of 200,000 words: shown, cut to the screen, without an error.
overlay=$(by_role overlay "plivor overlay")
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
wait_for '! xwininfo -id "$overlay" | grep -q IsViewable' 50
read -r cx cy <<<"$(locate '#00FFFF')"
click_at $((cx + 20)) $((cy + 16))
tall() { read -r _ _ _ oh <<<"$(frame "$overlay")"; xwininfo -id "$overlay" | grep -q IsViewable && [[ $oh -ge 300 ]]; }
check_soon words-shown tall
read -r _ _ _ oh <<<"$(frame "$overlay")"
check words-cut-to-screen '[[ $oh -le $screen_h ]]' "the overlay is $oh px tall on a $screen_h px screen"
paints && ok blink-beside-words || bad blink-beside-words "the blinking tile stood still beside the flyout of words"
check words-not-refused "[[ \$(said 'rendering of \\\"words\\\"') -eq 0 ]]" "$(grep -F 'words' "$plugin_log" | tail -2)"
xdotool key Escape
# The plugin started again after a crash: its refusals are said again, not only counted.
heavy_said() { said 'rendering of \"heavy\" (tile) refused'; }
before=$(heavy_said)
for proc in /proc/[0-9]*; do
  [[ "$(readlink "$proc/cwd" 2>/dev/null)" == "$HOME/.plivor/plugins/bombs" ]] && grep -qzx "PLIVOR_TEST_RUN=$mark" "$proc/environ" 2>/dev/null &&
    grep -qz 'plugin.py' "$proc/cmdline" 2>/dev/null && kill -9 "${proc#/proc/}"
done
check_soon refused-again-after-restart "[[ \$(heavy_said) -gt $before ]]"
check no-size-error '! log | grep -qF "overlay size must be between"' "$(log | grep -F 'overlay size' | tail -1)"
check no-error '! log | grep -q "\"level\":\"ERROR\""' "$(log | grep '"level":"ERROR"' | tail -2)"
check memory-bounded '[[ $(peak) -le $((rest + 400)) ]]' "the program took $(peak) MB at most, $rest MB at rest"
echo "memory: $rest MB at rest, $(peak) MB at most"
orderly_exit "$app" "$tmp/plivor.out"
finish
