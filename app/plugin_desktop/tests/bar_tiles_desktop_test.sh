#!/usr/bin/env bash
# The real program under Xvfb and openbox (no compositor) with a fresh HOME and five Python
# plugins written with the SDK: a 350-character song title and a 4,000 px block keep the bar
# inside the screen, each at most a quarter of it, with the settings button at the bar's end;
# a tile of 19,000 elements is refused with its warning while a blinking tile goes on changing, and so
# is a flyout of 19,000 tags that the parser makes into far more elements;
# and while one plugin floods its tile with 20 KB renders, every click on another plugin's
# button reaches that plugin.
# Run as: xvfb-run -a bash bar_tiles_desktop_test.sh <plivor> <fixture folder>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
for p in bomb clicker flood heavy wide; do cp -r "$fixtures/$p" "$HOME/.plivor/plugins/$p"; done
port=$(free_port)
# The shortcut zone, empty here, takes the smallest share a split bar gives it: the tiles have
# the rest of the screen.
cat >"$HOME/.plivor/config.json" <<EOF
{"mcp": {"port": $port}, "layout": {"dividerRatio": 0.15},
 "pluginOrder": ["plugin:bomb:main", "plugin:clicker:main", "plugin:clicker:blink", "plugin:flood:main", "plugin:heavy:main",
                 "plugin:wide:song", "plugin:wide:block"]}
EOF
hits="$HOME/.plivor/data/clicker/hits.txt"
flood_dir="$HOME/.plivor/data/flood"
shot() { import -window root "$tmp/$1.png" 2>/dev/null; }
# Pixels of a colour in a shot, within x y w h: "count first-x first-y last-x".
pixels() {  # shot colour x y w h
  convert "$tmp/$1.png" -crop "${5}x${6}+${3}+${4}" +repage txt:- 2>/dev/null | grep -i "$2" |
    sed 's/:.*//; s/,/ /' | awk -v ox="$3" -v oy="$4" 'NR == 1 {fx = $1; fy = $2} {n++; lx = $1}
      END {if (n) print n, fx + ox, fy + oy, lx + ox; else print 0}'
}
blink_seen() {  # colour: the blinking tile shows it
  shot blink
  [[ "$(pixels blink "$1" "$bx" "$by" "$bw" "$bh")" != 0 ]]
}
hit_count() { [[ -f "$hits" ]] && grep -c hit "$hits" || echo 0; }

start_openbox
PLIVOR_MEMORY_PROBE=observe "$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
read -r screen_w screen_h <<<"$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
work_h() { xprop -root _NET_WORKAREA 2>/dev/null | awk -F', ' '{print $4}'; }
wait_for '[[ -n "$(work_h)" && $(work_h) -lt $screen_h ]]' 900 && ok bar-reserved || bad bar-reserved "$(xprop -root _NET_WORKAREA)"
bar=$(by_role bar)
# Every tile drawn: the wide plugin's two tiles mounted in the bar, and the clicker's green button
# on the screen.
mounted() {  # plugin tile: the page's memory probe names each mount (its fields as escaped JSON)
  log | grep -F 'memory probe host mounted' | grep -F '\"role\":\"bar\"' |
    grep -F "\\\"pluginId\\\":\\\"$1\\\"" | grep -qF "\\\"tileId\\\":\\\"$2\\\""
}
drawn() {
  mounted wide song && mounted wide block || return 1
  shot bar
  read -r bx by bw bh <<<"$(drawn_of "$bar")"
  [[ "$(pixels bar '#00FF00' "$bx" "$by" "$bw" "$bh")" != 0 ]]
}
wait_for drawn 60 && ok tiles-drawn || bad tiles-drawn "the button is not on the screen: drawn bar $(drawn_of "$bar")"
# The bar settles: two reads of its window's frame and of the drawn bar in it half a second apart
# agree (the window spans the screen's width and may stay taller than the bar).
placement() { echo "$(frame "$bar") / $(drawn_of "$bar")"; }
settled() { local a; a=$(placement); sleep 0.5; [[ "$(placement)" == "$a" ]]; }
wait_for settled 100
shot tiles
read -r bx by bw bh <<<"$(drawn_of "$bar")"
# The tiles measure far more than the screen; the drawn bar stays narrower than it, inside it.
check bar-inside-screen '[[ $bx -ge 0 && $((bx + bw)) -le $screen_w && $bw -lt $screen_w ]]' \
  "drawn bar at $bx,$by ${bw}x$bh on a ${screen_w}x$screen_h screen"
read -r n first _ last <<<"$(pixels tiles '#FF00FF' "$bx" $((by + bh / 2)) "$bw" 1)"
check block-tile-bounded '[[ $n -gt 0 && $((last - first + 1)) -le $((screen_w / 4)) ]]' \
  "the 4,000 px block draws $n px from $first to $last on a $screen_w px screen"
# Its absolutely positioned strip is cut at the tile's edge too: no row of the bar shows the colour
# further than the tile's width.
magenta_rows() {
  convert "$tmp/tiles.png" -crop "${bw}x${bh}+${bx}+${by}" +repage txt:- 2>/dev/null | grep -i '#FF00FF' |
    sed 's/:.*//; s/,/ /' | awk 'NR == 1 {lo = $1; hi = $1} {if ($1 < lo) lo = $1; if ($1 > hi) hi = $1} END {print hi - lo + 1}'
}
check positioned-child-bounded '[[ $(magenta_rows) -le $((screen_w / 4)) ]]' \
  "the block tile's colour spans $(magenta_rows) px of the bar's rows on a $screen_w px screen"
# With room left on the screen, no tile gives up any of its width: the button keeps its 120 px.
read -r _ _ gy _ <<<"$(pixels tiles '#00FF00' "$bx" "$by" "$bw" "$bh")"
read -r n _ _ _ <<<"$(pixels tiles '#00FF00' "$bx" $((gy + 16)) "$bw" 1)"
check button-full-width '[[ $n -eq 120 ]]' "the 120 px button draws $n px"
# The settings button is the bar's last control, at the drawn bar's end.
click_at $((bx + bw - 18)) $((by + bh / 2))
settings_shown() { local w; w=$(by_role settings) && xwininfo -id "$w" | grep -q IsViewable; }
wait_for settings_shown 300 && ok settings-button-reachable ||
  bad settings-button-reachable "a click at the bar's end opened no settings window"
shot settings

# A heavy tile: its rendering is refused with the warning, and the blinking tile goes on.
refused() { grep -qF 'rendering of \"main\" (tile) refused: 19000 elements' "$HOME/.plivor/logs/plugin-heavy.log"; }
check_soon heavy-refused refused

# A flyout of 19,000 tags that the parser makes into more elements than a frame can draw: opened,
# it is refused with the warning, and the blinking tile goes on changing meanwhile.
read -r bx by bw bh <<<"$(drawn_of "$bar")"
shot tiles
read -r _ yx yy _ <<<"$(pixels tiles '#FFFF00' "$bx" "$by" "$bw" "$bh")"
if [[ -n "${yy:-}" ]]; then
  click_at $((yx + 20)) $((yy + 16))
  bomb_refused() { grep -qF 'rendering of \"main\" (flyout) refused' "$HOME/.plivor/logs/plugin-bomb.log"; }
  check_soon flyout-refused-by-built-elements bomb_refused
  wait_for "blink_seen '#FF0000'" 50 && wait_for "blink_seen '#0000FF'" 50 && ok bar-paints-beside-flyout ||
    bad bar-paints-beside-flyout "the blinking tile stood still beside the refused flyout"
  xdotool key Escape
else
  bad flyout-refused-by-built-elements "the yellow tile is not on the screen"
fi

# The rest without the wide plugin, so that the button is on the screen whatever the bar does
# with wide tiles.
rm -rf "$HOME/.plivor/plugins/wide" "$HOME/.plivor/plugins/heavy" "$HOME/.plivor/plugins/bomb"
on_screen() {
  wait_for settled 100
  read -r bx by bw bh <<<"$(drawn_of "$bar")"
  shot button
  read -r _ gx gy _ <<<"$(pixels button '#00FF00' "$bx" "$by" "$bw" "$bh")"
  [[ -n "${gy:-}" ]] && ! pixels button '#FF00FF' "$bx" "$by" "$bw" "$bh" | grep -qv '^0$'
}
wait_for on_screen 60 || { bad button-on-screen "the button is not on the screen"; finish; }
wait_for "blink_seen '#FF0000'" 100 && wait_for "blink_seen '#0000FF'" 100 && wait_for "blink_seen '#FF0000'" 100 &&
  ok blink-repaints || bad blink-repaints "the blinking tile did not turn red, blue and red again"

# Clicks on the button, first alone and then while the flood plugin floods its own tile.
click_button() {  # count
  local i
  for i in $(seq 1 "$1"); do
    xdotool mousemove $((gx + 60)) $((gy + 16)) click 1
    sleep 0.3
  done
}
click_at $((gx + 60)) $((gy + 16))
wait_for '[[ $(hit_count) -ge 1 ]]' 100 && ok first-click || bad first-click "no click reached the clicker"
before=$(hit_count)
click_button 10
wait_for "[[ \$(hit_count) -ge $((before + 10)) ]]" 100
check clicks-alone "[[ $(hit_count) -eq $((before + 10)) ]]" "$(($(hit_count) - before)) of 10 clicks arrived"
mkdir -p "$flood_dir" && touch "$flood_dir/go"
flooding() { log | grep -F 'memory probe host mounted' | grep -cF '\"pluginId\":\"flood\"' | awk '{exit !($1 >= 5)}'; }
wait_for flooding 100
# The flood's tile has grown to its bound by now; the button is where the bar now draws it.
wait_for on_screen 30 || { bad button-on-screen "the button left the screen while another plugin flooded its tile"; finish; }
before=$(hit_count)
click_button 30
wait_for "[[ \$(hit_count) -ge $((before + 30)) ]]" 150
got=$(($(hit_count) - before))
touch "$flood_dir/stop"
check clicks-under-flood "[[ $got -eq 30 ]]" "$got of 30 clicks arrived while another plugin flooded its tile"

orderly_exit "$app" "$tmp/plivor.out"
finish
