#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and a full-width bar whose first
# pinned shortcut sits at the screen's left edge. Each tooltip is laid out at its own size, not
# at the overlay's last one: after a short one, the first shortcut's tooltip is moved inward and
# keeps its label on one line, and a URL pin's long one stays on one line too. A click on the
# shortcut whose file is missing shows the "could not be opened" notice, and its tooltip stays
# away while the pointer rests there.
# Run as: xvfb_run.sh bash tooltip_desktop_test.sh <plivor>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
export PLIVOR_LOG="info,plivor::surfaces=debug"
url="https://example.invalid/reports/2026/quarterly-overview-of-the-whole-team"
cat >"$HOME/.plivor/config.json" <<JSON
{"mcp": {"port": $(free_port)}, "layout": {"width": "full"}, "appearance": {"shortcutAlign": "left"},
 "shortcuts": {"pinned": [{"id": "sc-00000001", "path": "$tmp/Trial Notes", "label": "Trial Notes"},
                          {"id": "sc-00000002", "url": "$url", "label": "$url"},
                          {"id": "sc-00000003", "path": "$tmp/Go", "label": "Go"}]}}
JSON
geometry_of() {  # window id -> "x y w h map-state"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
on_screen() {  # window id: mapped and on the screen (a concealed window is kept off it)
  local x y w h m
  read -r x y w h m <<<"$(geometry_of "$1")"
  [[ "$m" == IsViewable && $x -ge 0 && $y -ge 0 && $((x + w)) -le $screen_w && $((y + h)) -le $screen_h ]]
}
# The overlay holds the tooltip alone here: its window is the tooltip's box.
tooltip_box() { on_screen "$overlay" && geometry_of "$overlay" | cut -d' ' -f1-4; }

start_openbox
sleep 0.5
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for "log | grep -q '\"message\":\"surface ready\".*\"surface\":\"overlay\"'" 600
wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"")' 300
overlay=$(by_role overlay "plivor overlay")
screen_w=$(xwininfo -root | awk '/Width:/ {print $2}')
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
# The shortcut buttons: the first three runs, at least 16 px wide, of another colour than the
# bar's own along its middle row.
row=$((by + bh / 2))
buttons=()
button_marks() {
  convert "$tmp/bar.png" -crop "400x1+${bx}+${row}" +repage txt:- 2>/dev/null | awk -F'[,: ]+' '
    !/^#/ { c = $0; sub(/.*#/, "", c); sub(/ .*/, "", c); x = $1
      if (x == 14) bg = c
      if (x <= 14) next
      if (c != bg) { if (start < 0) start = x } else if (start >= 0) { if (x - start >= 16) print int((start + x) / 2); start = -1 } }
    BEGIN { start = -1 }' | head -3
}
wait_for 'shot bar && buttons=($(button_marks)) && [[ ${#buttons[@]} -eq 3 ]]' 300
if [[ ${#buttons[@]} -eq 3 ]]; then ok shortcuts-drawn; else bad shortcuts-drawn "marks at [${buttons[*]}] on row $row"; buttons=(31 63 95); fi

# One text line of the tooltip: its box is no taller than twice the line it holds.
one_line() {  # "x y w h" -> whether h is one line's height
  local h
  h=$(cut -d' ' -f4 <<<"$1")
  [[ -n "$h" && $h -le 40 ]]
}
hover() {  # x: rests the pointer on the bar there until the tooltip is on the screen
  xdotool mousemove "$1" "$row"
  box=
  wait_for 'box=$(tooltip_box) && [[ -n "$box" ]]' 50
  sleep 0.5
  box=$(tooltip_box)
}

away() {  # the pointer leaves the bar; its tooltip goes
  xdotool mousemove $((bx + bw / 2)) $((by - 200))
  wait_for '[[ -z "$(tooltip_box)" ]]' 30
}
# A short tooltip first: the overlay's window is now small.
hover $((bx + buttons[2]))
[[ -n "$box" ]] && ok short-tooltip-shown || bad short-tooltip-shown "$(geometry_of "$overlay")"
away

# The first shortcut, at the screen's left edge: inward, not squeezed, on one line.
hover $((bx + buttons[0]))
shot left
read -r tx ty tw th <<<"${box:-0 0 0 0}"
if [[ -n "$box" ]]; then
  ok left-tooltip-shown
  [[ $tx -ge 1 && $tw -ge 60 ]] && ok left-tooltip-inward || bad left-tooltip-inward "tooltip at $box"
  one_line "$box" && ok left-tooltip-one-line || bad left-tooltip-one-line "tooltip at $box"
else
  bad left-tooltip-shown "$(geometry_of "$overlay")"
fi

# The URL pin: a long address on one line, inside the screen.
away
hover $((bx + buttons[1]))
shot url
if [[ -n "$box" ]]; then
  ok url-tooltip-shown
  read -r ux uy uw uh <<<"$box"
  one_line "$box" && [[ $uw -ge 400 ]] && ok url-tooltip-one-line || bad url-tooltip-one-line "tooltip at $box"
else
  bad url-tooltip-shown "$(geometry_of "$overlay")"
fi

# A click on the shortcut whose file is missing: the notice shows, and the tooltip leaves and
# stays away while the pointer rests on the shortcut, so it covers no notice.
away
hover $((bx + buttons[0]))
xdotool click 1
notifications=
wait_for 'notifications=$(by_role notifications "plivor notifications") && [[ -n "$notifications" ]] && on_screen "$notifications"' 100 &&
  ok notice-shown || bad notice-shown "$(log | grep -i 'notice\|launch' | tail -3)"
# Past the tooltip's delay, with the pointer still resting on the shortcut.
sleep 1.5
shot notice
check no-tooltip-after-click '[[ -z "$(tooltip_box)" ]]' "tooltip at $(tooltip_box)"
orderly_exit "$app" "$tmp/plivor.out"
finish
