#!/usr/bin/env bash
# The bar as a user changes it, on the real program under Xvfb and openbox (no compositor) with a
# fresh HOME, four pinned shortcuts (solid icons of four colours) and a Python plugin with three
# tiles (red, green and blue blocks; green has a white flyout), on a full-width bar:
# - large icons: at icon sizes 48 and 64 each icon is drawn whole, also magnified under the
#   pointer, inside the strip the screen reservation keeps, and hovering moves nothing;
# - a drag along the bar with xdotool closes the green tile's hover preview, selects no label
#   text, leaves no drop marker when released off the bar (in its window or outside it, the
#   marker shown before), and its neighbours making way never cover one another;
# - with the settings window focused, a click on the divider gives the bar the keyboard (the
#   arrow keys move the divider, not the settings window's control), and Escape gives it back;
#   so does a click on a tile, a shortcut or the free part of a row, and the gear still closes
#   the focused settings window.
# Run as: xvfb_run.sh -s "-screen 0 1920x1080x24" bash bar_changes_desktop_test.sh <plivor> <plivor-dev> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
fixtures=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
tmp=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
. "$here/bar_shots.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
unset XDG_DATA_HOME
cp -r "$fixtures/blocks" "$HOME/.plivor/plugins/blocks"
icons=(ff8000 00ffff ffff00 ff00ff)
mkdir -p "$HOME/.local/share/applications"
pinned=
for i in 1 2 3 4; do
  convert -size 64x64 "xc:#${icons[i - 1]}" "$tmp/icon$i.png"
  printf '[Desktop Entry]\nType=Application\nName=Shortcut %s\nExec=true\nIcon=%s\n' "$i" "$tmp/icon$i.png" \
    >"$HOME/.local/share/applications/plivor-changes-$i.desktop"
  pinned+="${pinned:+,}{\"id\": \"s$i\", \"desktopId\": \"plivor-changes-$i.desktop\"}"
done
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}, \"layout\": {\"width\": \"full\"}, \"shortcuts\": {\"pinned\": [$pinned]}}" \
  >"$HOME/.plivor/config.json"
set_value() { "$dev" config-set "$HOME/.plivor" "$1" "$2" >/dev/null || bad "config-set-$1" "$2"; }
saved() { python3 -c 'import json, sys; print(" ".join(map(str, eval(sys.argv[1], {}, {"c": json.load(open(sys.argv[2]))}))))' "$1" "$HOME/.plivor/config.json" 2>/dev/null; }

find_white() {  # shot: the first white pixel's "x y", nothing when none
  convert "$tmp/$1.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read(); w = int(sys.argv[1]); at = data.find(b"\xff\xff\xff")
while at >= 0 and at % 3: at = data.find(b"\xff\xff\xff", at + 1)
print(*(divmod(at // 3, w)[::-1]) if at >= 0 else "")' "$screen_w"
}
# A rect of the bar's capture target in the window's css pixels: "x y w h".
target_rect() {
  node "$here/../../../shell/e2e/mcp-call.mjs" "$port" bar_screenshot "{\"target\": \"$1\"}" 2>/dev/null |
    sed -n 's/^css rect: \([0-9]*\)x\([0-9]*\) at (\(-*[0-9]*\), \(-*[0-9]*\)).*/\3 \4 \1 \2/p'
}

start_openbox
xsetroot -solid "#305070"
wait_for 'wm_running' 100
"$plivor" >>"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'bar=$(by_role bar) && proxy=$(client_with WM_CLASS plivor.ScreenReservation)' 600 || bad bar-window "$(tail -5 "$tmp/plivor.out")"
wait_for 'settled base' 600 && ok drawn || bad drawn "$(runs base "${mid:-0}" ff0000 00ff00 0000ff "${icons[@]}")"

# Large icons, whole at rest and magnified, inside the reserved strip.
whole() {  # shot icon size: the icon is a size x size square inside the strip
  local x n top h
  read -r x n <<<"$(runs "$1" "$mid" "${icons[$2]}")"
  read -r top h <<<"$(runs "$1" col $((x + n / 2)) "${icons[$2]}")"
  [[ $n -eq $3 && $h -eq $3 && $top -ge $((screen_h - $(strut "$proxy" | cut -d, -f4))) && $((top + h)) -le $((dy + dh)) ]]
}
for size in 48 64; do
  set_value shortcuts.iconSize "$size"
  wait_for "settled icons-$size && whole icons-$size 0 $size" 30 && ok "icons-$size" \
    || bad "icons-$size" "row $(runs "icons-$size" "$mid" "${icons[0]}"), strut $(strut "$proxy"), dock $dy+$dh"
  before=$(frame "$bar")
  read -r x2 n2 <<<"$(runs "icons-$size" "$mid" "${icons[1]}")"
  xdotool mousemove $((x2 + n2 / 2)) "$mid"
  # Scale 1.2: the icon under the pointer is drawn a fifth larger, whole.
  big=$(python3 -c "print(round($size * 1.2))")
  wait_for "shot magnified-$size && whole magnified-$size 1 $big" 30 && ok "magnified-$size" \
    || bad "magnified-$size" "row $(runs "magnified-$size" "$mid" "${icons[1]}"), want $big"
  check "magnified-$size-still" '[[ "$(frame "$bar")" == "$before" ]]' "$before, then $(frame "$bar")"
  xdotool mousemove 5 5
done
set_value shortcuts.iconSize 24
wait_for 'settled small' 30

# In small steps as a hand drags, pressed at from-x on the middle row; the button held at the end.
drag_to() {  # from-x to-x [to-y]
  local x y=${3:-$mid}
  xdotool mousemove "$1" "$mid"
  sleep 0.3
  xdotool mousedown 1
  for x in $(seq 0 12); do xdotool mousemove $(($1 + ($2 - $1) * x / 12)) $((mid + (y - mid) * x / 12)); sleep 0.03; done
  sleep 0.3
}
release() { xdotool mouseup 1; sleep 0.3; xdotool mousemove 5 5; }

# The second of four pins dragged by 90 px: the others stay whole, each its own width apart.
read -r s1_x s1_w s2_x _ s3_x _ s4_x _ <<<"$(runs small "$mid" "${icons[@]}")"
drag_to $((s2_x + 12)) $((s2_x + 102))
# The first stays, the third and the fourth take the places of the second and the third.
wait_for 'shot dragging && [[ "$(runs dragging "$mid" "${icons[0]}" "${icons[2]}" "${icons[3]}")" == "$s1_x 24 $s2_x 24 $s3_x 24" ]]' 30 \
  && ok drag-neighbours-apart || bad drag-neighbours-apart "$(runs dragging "$mid" "${icons[0]}" "${icons[2]}" "${icons[3]}"), want $s1_x, $s2_x and $s3_x"
release
wait_for '[[ "$(saved "[p[\"id\"] for p in c[\"shortcuts\"][\"pinned\"]]")" == "s1 s3 s4 s2" ]]' 50 && ok drag-order \
  || bad drag-order "$(saved '[p["id"] for p in c["shortcuts"]["pinned"]]')"
wait_for 'settled reordered' 50

# A drag released off the bar, the pointer never back on it: no marker stays.
read -r s1_x _ <<<"$(runs reordered "$mid" "${icons[0]}")"
drag_to $((s1_x + 12)) $((s1_x + 14)) $((dy - 200))
release
sleep 0.5
wait_for 'shot released-off && same_dock released-off reordered' 30 && ok drag-off-no-marker \
  || bad drag-off-no-marker "the bar differs from before the drag: $(dock_diff released-off reordered)"

# A drag along the bar that shows the drop marker, then off the bar and released there, in its
# window below the dock and outside the window: the marker goes at once with the pointer still
# away, and the last pin lands where the marker showed it (before the one it passed), as a
# release anywhere does. The marker is drawn in the theme's accent.
accent=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["--pv-accent"].lstrip("#"))' "$here/../../../resources/themes/default.json")
marks() { read -r _ n <<<"$(runs "$1" "$mid" "${accent:-000000}")"; echo "$n"; }
pins() { saved '[p["id"] for p in c["shortcuts"]["pinned"]]'; }
read -r _ by _ bh <<<"$(frame "$bar")"
last=reordered
for place in "in-window $((dy + dh + (by + bh - dy - dh) / 2))" "outside-window $((by - 100))"; do
  read -r name y <<<"$place"
  rest=$(marks "$last")
  read -ra order <<<"$(pins)"
  n=${#order[@]}
  want="${order[*]:0:n-2} ${order[n-1]} ${order[n-2]}"
  id=${order[n-1]}
  read -r s_x _ <<<"$(runs "$last" "$mid" "${icons[${id#s} - 1]}")"
  xdotool mousemove $((s_x + 12)) "$mid"
  sleep 0.3
  xdotool mousedown 1
  for x in $(seq 0 12); do xdotool mousemove $((s_x + 12 - 40 * x / 12)) "$mid"; sleep 0.03; done
  wait_for "shot marker-$name && ((\$(marks marker-$name) > rest))" 30 && ok "drag-marker-shown-$name" \
    || bad "drag-marker-shown-$name" "the accent ${accent:-unread} has $(marks "marker-$name") pixels on the bar's row, as at rest"
  for x in $(seq 1 8); do xdotool mousemove $((s_x - 28)) $((mid + (y - mid) * x / 8)); sleep 0.03; done
  check "drag-off-$name" '[[ $(xdotool getmouselocation --shell | sed -n "s/^Y=//p") -ge $((dy + dh)) || $y -lt $by ]]' "the pointer is at $(xdotool getmouselocation)"
  xdotool mouseup 1
  wait_for "shot released-$name && ((\$(marks released-$name) == rest))" 20 && ok "drag-off-marker-gone-$name" \
    || bad "drag-off-marker-gone-$name" "$(marks "released-$name") accent pixels on the bar's row, $rest at rest"
  wait_for '[[ "$(pins)" == "$want" ]]' 50 && ok "drag-off-order-$name" || bad "drag-off-order-$name" "$(pins), want $want"
  xdotool mousemove 5 5
  wait_for "settled settled-$name" 50
  last=settled-$name
done

# A drag from the bar's free space across the labels selects none of their text.
set_value shortcuts.labels '"right"'
wait_for 'settled labels' 30
read -r s1_x _ <<<"$(runs labels "$mid" "${icons[0]}")"
drag_to $((s1_x - 40)) $((s1_x + 200))
release
wait_for 'shot labels-dragged && same_dock labels-dragged labels' 30 && ok drag-selects-nothing \
  || bad drag-selects-nothing "the bar differs from before the drag: $(dock_diff labels-dragged labels)"
set_value shortcuts.labels '"hidden"'
wait_for 'settled no-labels' 30

# The green tile's hover preview, then a drag of that tile: the preview closes.
read -r g_x _ <<<"$(runs no-labels "$mid" 00ff00)"
read -r b_x _ <<<"$(runs no-labels "$mid" 0000ff)"
xdotool mousemove $((g_x + 10)) "$mid"
xdotool mousemove $((g_x + 12)) "$mid"
wait_for 'shot peek && [[ -n "$(find_white peek)" ]]' 50 && ok peek-open || bad peek-open "no white block"
drag_to $((g_x + 12)) $((b_x + 30))
release
wait_for 'shot peek-dragged && [[ -z "$(find_white peek-dragged)" ]]' 30 && ok drag-closes-peek \
  || bad drag-closes-peek "the preview stays at $(find_white peek-dragged)"

# The settings window open and focused, then a click on the divider: the bar has the keyboard,
# the arrow keys move the divider, and Escape gives the keyboard back to the settings window.
xdotool key Escape
click_at $((dx + dw - 21)) "$mid"
wait_for 'settings=$(by_role settings) && [[ $(xdotool getwindowfocus) == $((settings)) ]]' 100 && ok settings-focused \
  || bad settings-focused "the settings window ${settings:-is not there} and the focus $(xdotool getwindowfocus)"
read -r vx vy vw vh <<<"$(target_rect divider)"
read -r bx by _ _ <<<"$(frame "$bar")"
click_at $((bx + ${vx:-0} + ${vw:-0} / 2)) $((by + ${vy:-0} + ${vh:-0} / 2))
wait_for '[[ $(xdotool getwindowfocus) == $((bar)) ]]' 50 && ok divider-takes-keyboard \
  || bad divider-takes-keyboard "the focus is $(xdotool getwindowfocus), the bar $((bar)), the settings window $((settings))"
xdotool key Right
wait_for '[[ "$(saved "[c[\"layout\"][\"dividerRatio\"]]")" == 0.55 ]]' 50 && ok divider-arrow-key \
  || bad divider-arrow-key "the ratio is $(saved '[c["layout"]["dividerRatio"]]')"
xdotool key Escape
wait_for '[[ $(xdotool getwindowfocus) == $((settings)) ]]' 50 && ok divider-gives-keyboard-back \
  || bad divider-gives-keyboard-back "the focus is $(xdotool getwindowfocus)"

# A click on any other part of the bar takes the keyboard from the focused settings window as
# well: a tile, a shortcut and the free part of a row, each placed from the drawn bar. Escape
# there gives it back; had it reached the settings window, that would have closed.
settings_has_keyboard() {  # the gear opens or focuses the settings window when it is not
  [[ $(xdotool getwindowfocus) == $((settings)) ]] && return 0
  click_at $((dx + dw - 21)) "$mid"
  wait_for 'settings=$(by_role settings) && [[ $(xdotool getwindowfocus) == $((settings)) ]]' 100
}
shot keyboard
read -r t_x t_n p_x p_n <<<"$(runs keyboard "$mid" ff0000 "${icons[0]}")"
ends=0
for c in "${icons[@]}"; do read -r x n <<<"$(runs keyboard "$mid" "$c")"; ((x + n > ends)) && ends=$((x + n)); done
free_x=$(((ends + bx + ${vx:-0}) / 2))
for part in "tile $((t_x + t_n / 2))" "shortcut $((p_x + p_n / 2))" "free-row $free_x"; do
  read -r name x <<<"$part"
  settings_has_keyboard || bad "$name-settings-focused" "the focus is $(xdotool getwindowfocus)"
  click_at "$x" "$mid"
  wait_for '[[ $(xdotool getwindowfocus) == $((bar)) ]]' 50 && ok "$name-takes-keyboard" \
    || bad "$name-takes-keyboard" "clicked at $x: the focus is $(xdotool getwindowfocus), the bar $((bar)), the settings window $((settings))"
  xdotool key Escape
  wait_for '[[ $(xdotool getwindowfocus) == $((settings)) ]]' 50 && ok "$name-gives-keyboard-back" \
    || bad "$name-gives-keyboard-back" "the focus is $(xdotool getwindowfocus), the settings window ${settings:-}"
done
# The gear still reads the settings window as focused at its click, and closes it.
settings_has_keyboard
click_at $((dx + dw - 21)) "$mid"
wait_for '[[ -z "$(by_role settings)" ]]' 50 && ok gear-closes-focused-settings || bad gear-closes-focused-settings "the settings window stays"

finish
