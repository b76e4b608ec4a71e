#!/usr/bin/env bash
# Translucent windows under a compositing manager (xcompmgr) repaint to the blend a fresh start
# shows: the real program under Xvfb and openbox on a grey desktop, a Python plugin whose tile
# and flyout draw again every half second, the bar at 50 % opacity. The bar's pixels beside the
# tile, in the tile's zone and in the shortcut zone stay as first drawn while the tile repaints,
# and so does the flyout's fill; an opacity changed live (60 %, then 20 %) ends as a fresh start
# at 20 % draws it.
# Run as: xvfb_run.sh -s "-screen 0 1920x1080x24" bash bar_blend_desktop_test.sh <plivor> <plivor-dev> <fixture>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
fixture=$(realpath "$3")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
command -v xcompmgr >/dev/null || { bad xcompmgr "not installed (scripts/setup.sh installs it)"; finish; }
fresh_user "$tmp"
plugin="$HOME/.plivor/plugins/ticking"
cp -r "$fixture" "$plugin"
config() {  # bar opacity
  echo "{\"mcp\": {\"port\": $(free_port)}, \"layout\": {\"width\": \"full\"},\"appearance\": {\"tokens\": {\"--pv-bar-opacity\": \"$1\"}}}" \
    >"$HOME/.plivor/config.json"
}
set_value() { "$dev" config-set "$HOME/.plivor" "$1" "$2" >/dev/null || bad "config-set-$1" "$2"; }
shot() { import -window root "$tmp/$1.png" 2>/dev/null; }
# The pixels at the sample points as "r,g,b r,g,b ...".
pixels() {  # shot x,y...
  local s=$1 p out=
  shift
  for p in "$@"; do
    out+="$(convert "$tmp/$s.png" -crop "1x1+${p%,*}+${p#*,}" +repage -depth 8 rgb:- 2>/dev/null | od -An -tu1 | xargs | tr ' ' ,) "
  done
  echo "${out% }"
}
# Two lists of pixels alike, each channel within 2.
alike() {
  python3 -c '
import sys
a, b = (s.split() for s in sys.argv[1:3])
sys.exit(not (len(a) == len(b) and all(abs(int(x) - int(y)) <= 2 for p, q in zip(a, b) for x, y in zip(p.split(","), q.split(",")))))' "$1" "$2"
}
find_colour() {  # shot colour: the first pixel of it, "x y"
  convert "$tmp/$1.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read(); w = int(sys.argv[1]); at = data.find(bytes.fromhex(sys.argv[2]))
while at >= 0 and at % 3: at = data.find(bytes.fromhex(sys.argv[2]), at + 1)
print(*(divmod(at // 3, w)[::-1]) if at >= 0 else "")' 1920 "$2"
}
ticking() { if [[ $1 == on ]]; then touch "$plugin/tick.on"; else rm -f "$plugin/tick.on"; fi; }

start_openbox
wait_for 'wm_running' 100
xsetroot -solid "#808080"
xcompmgr -n >"$tmp/xcompmgr.out" 2>&1 &
pids+=($!)
# Its selection window, which it makes once it composites.
wait_for 'xwininfo -root -tree | grep -q "\"xcompmgr\""' 100 || bad xcompmgr "not compositing: $(cat "$tmp/xcompmgr.out")"
start_program() {
  "$plivor" >>"$tmp/plivor.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for 'bar=$(by_role bar)' 600 || bad "bar-window" "$(tail -5 "$tmp/plivor.out")"
}
# The bar drawn with its tile's first block, the sample points known: beside the block, in its
# zone away from it, in the shortcut zone.
drawn() {  # shot
  shot "$1" && read -r bx by <<<"$(find_colour "$1" 0000ff)" && [[ -n "${by:-}" ]] || return 1
  points=("$((bx - 3)),$((by + 12))" "$((bx - 150)),$((by + 12))" "300,$((by + 12))")
}

# Alike twice in a row, 0.5 s apart: what the screen settles on.
steady() {  # name: its pixels in $now
  local before
  shot "$1" && before=$(pixels "$1" "${points[@]}") && sleep 0.5 && shot "$1" && now=$(pixels "$1" "${points[@]}") &&
    alike "$before" "$now"
}
# Pixels of a fresh start beside those after the tile (and flyout) drew again for 3 s.
repainted() {  # name shot-colour
  local fresh after
  fresh=$(pixels "$1-fresh" "${points[@]}")
  ticking on
  sleep 3
  ticking off
  wait_for "shot $1-ticked && [[ -n \"\$(find_colour $1-ticked $2)\" ]]" 50
  after=$(pixels "$1-ticked" "${points[@]}")
  check "$1-repaints-blend-alike" 'alike "$fresh" "$after"' "fresh $fresh, after the repaints $after"
}

ticking off
config 50%
start_program
wait_for 'drawn bar-fresh' 600 && ok drawn || bad drawn "no tile on the bar"
wait_for 'steady bar-fresh' 50
repainted bar 0000ff

# The flyout, drawn again as often: its fill beside its block and away from it.
click_at $((bx + 12)) $((by + 12))
wait_for 'shot flyout && [[ -n "$(find_colour flyout 00ffff)" ]]' 100 && ok flyout-open || bad flyout-open "no flyout block"
read -r fx fy <<<"$(find_colour flyout 00ffff)"
points=("$((${fx:-0} + 30)),$((${fy:-0} + 12))" "$((${fx:-0} + 150)),$((${fy:-0} + 80))")
wait_for 'steady flyout-fresh' 50
repainted flyout 00ffff
xdotool key Escape
xdotool mousemove 960 300
drawn bar-live

# An opacity changed live ends as a fresh start draws it.
set_value appearance.tokens '{"--pv-bar-opacity": "60%"}'
wait_for 'steady bar-60' 50
set_value appearance.tokens '{"--pv-bar-opacity": "20%"}'
wait_for 'steady bar-20 && ! alike "$now" "$(pixels bar-60 "${points[@]}")"' 50 || bad live-opacity "the bar did not change"
live=$now
orderly_exit "$app" "$tmp/plivor.out"
config 20%
start_program
wait_for 'drawn bar-20-fresh && steady bar-20-fresh' 600
check live-opacity-blends-as-fresh 'alike "$now" "$live"' "fresh at 20 % $now, changed live $live"
orderly_exit "$app" "$tmp/plivor.out"
finish
