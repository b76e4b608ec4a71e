#!/usr/bin/env bash
# The real program under Xvfb and openbox (no compositor) with a fresh HOME, five pinned
# shortcuts (solid icons of five colours) and a Python plugin with three tiles (red, green and
# blue blocks; green has a white flyout), on a full-width bar. Each appearance setting, written
# with `plivor-dev config-set` while the bar runs, changes the bar's pixels as it says, and
# written back it gives the first screenshot again: the flat frame loses its outline, flat tiles
# and shortcuts lie on the bar, the shortcuts and the tiles move to the left and right of their zones, a lower
# bar opacity lets the window background show through the bar's fill while the window draws
# (and takes the pointer) only over the dock, a lower flyout opacity changes the flyout's fill.
# The shortcut under the pointer grows to the scale, its neighbours less, and the bar's window
# does not move. A tile and a shortcut
# dragged along the bar with xdotool are written to config.json in their new order; a drag whose
# write fails shows the old order again. After a restart the bar draws what the file says.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash bar_look_desktop_test.sh <plivor> <plivor-dev> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
fixtures=$(realpath "$3")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
. "$(dirname "$(realpath "$0")")/bar_shots.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
unset XDG_DATA_HOME
cp -r "$fixtures/blocks" "$HOME/.plivor/plugins/blocks"
icons=(ff8000 00ffff ffff00 ff00ff 8000ff)
mkdir -p "$HOME/.local/share/applications"
pinned=
for i in 1 2 3 4 5; do
  convert -size 64x64 "xc:#${icons[i - 1]}" "$tmp/icon$i.png"
  printf '[Desktop Entry]\nType=Application\nName=S%s\nExec=true\nIcon=%s\n' "$i" "$tmp/icon$i.png" \
    >"$HOME/.local/share/applications/plivor-look-$i.desktop"
  pinned+="${pinned:+,}{\"id\": \"s$i\", \"desktopId\": \"plivor-look-$i.desktop\"}"
done
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}, \"layout\": {\"width\": \"full\"}, \"shortcuts\": {\"pinned\": [$pinned]}}" \
  >"$HOME/.plivor/config.json"
desk=305070
set_value() { "$dev" config-set "$HOME/.plivor" "$1" "$2" >/dev/null || bad "config-set-$1" "$2"; }
saved() { python3 -c 'import json, sys; print(" ".join(eval(sys.argv[1], {}, {"c": json.load(open(sys.argv[2]))})))' "$1" "$HOME/.plivor/config.json" 2>/dev/null; }

pixel() { convert "$tmp/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -1; }
# The first pixel of a colour anywhere on the screen: "x y".
find_colour() {  # shot colour
  convert "$tmp/$1.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read(); w = int(sys.argv[1]); at = data.find(bytes.fromhex(sys.argv[2]))
while at >= 0 and at % 3: at = data.find(bytes.fromhex(sys.argv[2]), at + 1)
print(*(divmod(at // 3, w)[::-1]) if at >= 0 else "")' "$screen_w" "$2"
}

start_openbox
xsetroot -solid "#$desk"
wait_for 'wm_running' 100
start_program() {
  "$plivor" >>"$tmp/plivor.out" 2>&1 &
  app=$!
  pids+=($app)
  bar=
  wait_for 'bar=$(by_role bar)' 600 || bad "bar-window" "$(tail -5 "$tmp/plivor.out")"
}
start_program
wait_for 'settled base' 600 && ok drawn || bad drawn "$(runs base "${mid:-0}" ff0000 00ff00 0000ff "${icons[@]}")"
read -r red_x _ green_x _ blue_x _ s1_x s1_w _ _ s3_x _ <<<"$(runs base "$mid" ff0000 00ff00 0000ff "${icons[@]}")"
free_x=$((dx + 30))  # inside the dock, left of the centred shortcuts: the bar's own fill
check base-icon-size '[[ $s1_w -eq 24 ]]' "the first icon is $s1_w px wide"
check base-card-outline '[[ "$(pixel base $free_x $dy)" != "$(pixel base $free_x $((dy + 4)))" ]]' "no outline at $free_x,$dy"
check base-tile-card '[[ "$(pixel base $((red_x - 4)) $mid)" != "$(pixel base $free_x $mid)" ]]' "the tile has no fill of its own"
# The shortcuts are cards too: their button's fill shows beside the icon.
check base-shortcut-card '[[ "$(pixel base $((s1_x - 1)) $mid)" != "$(pixel base $free_x $mid)" ]]' "the shortcut has no fill of its own"
shape_before=$(shape)

# name | path | value | the default it goes back to
cases=(
  'bar-flat|appearance.barChrome|"flat"|"card"'
  'tiles-flat|appearance.tileChrome|"flat"|"card"'
  'shortcuts-left|appearance.shortcutAlign|"left"|"center"'
  'shortcuts-right|appearance.shortcutAlign|"right"|"center"'
  'tiles-left|appearance.pluginAlign|"left"|"center"'
  'tiles-right|appearance.pluginAlign|"right"|"center"'
  'bar-opacity|appearance.tokens|{"--pv-bar-opacity": "30%", "--pv-window-bg": "#800000"}|{}'
)
holds() {  # case shot
  local r s
  read -r r _ _ _ _ _ s _ <<<"$(runs "$2" "$mid" ff0000 00ff00 0000ff "${icons[@]}")"
  case $1 in
    bar-flat) [[ "$(pixel "$2" $free_x $dy)" == "$(pixel "$2" $free_x $((dy + 4)))" ]] ;;
    tiles-flat) [[ "$(pixel "$2" $((r - 4)) $mid)" == "$(pixel "$2" $free_x $mid)" && "$(pixel "$2" $((s1_x - 1)) $mid)" == "$(pixel "$2" $free_x $mid)" ]] ;;
    shortcuts-left) [[ $s -gt 0 && $s -lt $((s1_x - 100)) && $r -eq $red_x ]] ;;
    shortcuts-right) [[ $s -gt $((s1_x + 100)) && $r -eq $red_x ]] ;;
    tiles-left) [[ $r -gt 0 && $r -lt $((red_x - 100)) && $s -eq $s1_x ]] ;;
    tiles-right) [[ $r -gt $((red_x + 100)) && $s -eq $s1_x ]] ;;
    # Without a compositing manager the window background shows through the bar (here a dark
    # red: the fill turns red), the window still draws only the dock, and the margin below it
    # shows the desktop.
    bar-opacity) r=$(pixel "$2" $free_x $mid) && (( 16#${r:1:2} > 80 && 16#${r:3:2} < 20 )) && [[ "$(shape)" == "$shape_before" &&
      "$(pixel "$2" $free_x $((dy + dh + 3)))" == "#${desk^^}" ]] ;;
  esac
}
for c in "${cases[@]}"; do
  IFS='|' read -r name path value default <<<"$c"
  set_value "$path" "$value"
  wait_for "shot $name && holds $name $name" 100 && ok "$name" || bad "$name" "$(runs "$name" "$mid" ff0000 00ff00 0000ff "${icons[@]}")"
  set_value "$path" "$default"
  wait_for "shot $name-back && same_dock $name-back" 100 && ok "$name-back" || bad "$name-back" "the bar differs from the first shot: $(dock_diff "$name-back")"
done

# The flyout's own opacity.
read -r gx _ <<<"$(runs base "$mid" 00ff00)"
click_at $((gx + 12)) "$mid"
wait_for 'shot flyout && [[ -n "$(find_colour flyout ffffff)" ]]' 100 && ok flyout-open || bad flyout-open "no white block"
read -r fx fy <<<"$(find_colour flyout ffffff)"
fill=$(pixel flyout $((${fx:-4} - 3)) $((${fy:-0} + 60)))
set_value appearance.tokens '{"--pv-flyout-opacity": "30%"}'
wait_for 'shot flyout-thin && [[ "$(pixel flyout-thin $((fx - 3)) $((fy + 60)))" != "$fill" ]]' 100 && ok flyout-opacity \
  || bad flyout-opacity "the flyout's fill stays $fill"
set_value appearance.tokens '{}'
xdotool key Escape
wait_for 'shot flyout-closed && [[ -z "$(find_colour flyout-closed ffffff)" ]]' 100

# Hover magnify: the third of five icons under the pointer.
widths() { runs "$1" "$mid" "${icons[@]}" | awk '{print $2, $4, $6, $8, $10}'; }
bar_frame=$(frame "$bar")
xdotool mousemove $((s3_x + 12)) "$mid"
# Scale 1.2 of 24 px, two neighbours on each side: 29, then 27 and 26.
wait_for 'shot magnified && [[ "$(widths magnified)" == "26 27 29 27 26" ]]' 100 && ok magnify || bad magnify "widths $(widths magnified)"
check magnify-bar-still '[[ "$(frame "$bar")" == "$bar_frame" ]]' "$bar_frame, then $(frame "$bar")"
set_value effects.hoverMagnify.neighbors 0
set_value effects.hoverMagnify.scale 1.4
xdotool mousemove $((s3_x + 10)) "$mid"
wait_for 'shot magnified-alone && [[ "$(widths magnified-alone)" == "24 24 34 24 24" ]]' 100 && ok magnify-alone \
  || bad magnify-alone "widths $(widths magnified-alone)"
set_value effects.hoverMagnify.enabled false
xdotool mousemove $((s3_x + 12)) "$mid"
wait_for 'shot unmagnified && [[ "$(widths unmagnified)" == "24 24 24 24 24" ]]' 100 && ok magnify-off || bad magnify-off "widths $(widths unmagnified)"
check magnify-bar-still-after '[[ "$(frame "$bar")" == "$bar_frame" ]]' "$bar_frame, then $(frame "$bar")"
xdotool mousemove 5 5

# Dragging along the bar, in small steps as a hand does.
drag() {  # from-x to-x
  xdotool mousemove "$1" "$mid"
  sleep 0.3
  xdotool mousedown 1
  local x
  for x in $(seq "$1" $((($2 - $1) / 12)) "$2"); do xdotool mousemove "$x" "$mid"; sleep 0.03; done
  xdotool mousemove "$2" "$mid"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
  xdotool mousemove 5 5
}
order_of() {  # shot: the tiles in screen order
  runs "$1" "$mid" ff0000 00ff00 0000ff | awk '{print $1, "r"; print $3, "g"; print $5, "b"}' | sort -n | awk '{printf "%s", $2}'
}
drag $((red_x + 12)) $((blue_x + 30))
wait_for '[[ "$(saved "c[\"pluginOrder\"]")" == "plugin:blocks:g plugin:blocks:b plugin:blocks:r" ]]' 50 && ok tile-order-written \
  || bad tile-order-written "$(saved 'c["pluginOrder"]')"
wait_for 'shot dragged && [[ "$(order_of dragged)" == gbr ]]' 50 && ok tile-order-shown || bad tile-order-shown "$(order_of dragged)"
drag $((s1_x + 12)) $((s1_x + 5 * (s1_w + 8)))
wait_for '[[ "$(saved "[p[\"id\"] for p in c[\"shortcuts\"][\"pinned\"]]")" == "s2 s3 s4 s5 s1" ]]' 50 && ok shortcut-order-written \
  || bad shortcut-order-written "$(saved '[p["id"] for p in c["shortcuts"]["pinned"]]')"
# A write that fails (the file's place taken by a folder) puts the order back on the screen.
mv "$HOME/.plivor/config.json" "$tmp/config.json"
mkdir "$HOME/.plivor/config.json"
read -r gx _ <<<"$(runs dragged "$mid" 00ff00)"
read -r bx _ <<<"$(runs dragged "$mid" 0000ff)"
drag $((gx + 12)) $((bx + 30))
sleep 1
shot refused
check tile-order-put-back '[[ "$(order_of refused)" == gbr ]]' "the bar shows $(order_of refused)"
rmdir "$HOME/.plivor/config.json"
mv "$tmp/config.json" "$HOME/.plivor/config.json"

# After a restart the bar draws what the file says.
set_value appearance.barChrome '"flat"'
set_value appearance.pluginAlign '"right"'
orderly_exit "$app" "$tmp/plivor.out"
start_program
wait_for 'settled restarted' 600
check restart-order '[[ "$(order_of restarted)" == gbr ]]' "$(order_of restarted)"
check restart-flat '[[ "$(pixel restarted $free_x $dy)" == "$(pixel restarted $free_x $((dy + 4)))" ]]' "an outline at $free_x,$dy"
read -r r _ _ _ _ _ s _ <<<"$(runs restarted "$mid" ff0000 00ff00 0000ff "${icons[@]}")"
check restart-tiles-right '[[ $r -gt $((red_x + 100)) ]]' "red at $r, at $red_x before"
read -r s2 _ <<<"$(runs restarted "$mid" "${icons[1]}")"
check restart-shortcut-order '[[ $s2 -lt $s ]]' "the second icon at $s2, the first at $s"
orderly_exit "$app" "$tmp/plivor.out"
[[ -n "${KEEP:-}" ]] && echo "kept $tmp"
finish
