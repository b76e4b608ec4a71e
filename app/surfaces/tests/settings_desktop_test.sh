#!/usr/bin/env bash
# The real program in a desktop session (a private session bus with the panel stand-in
# sni_probe, Xvfb, openbox, a fresh HOME): the tray's "Settings…" opens the settings window
# centred in the work area, with its minimum size 640 x 480; its place is saved when it is closed
# and at "Quit", and kept with its size across a restart; a bar moved to the top edge does not
# cover it; "About plivor…" opens the About page; an autohiding bar rests pushed past its edge,
# rises when the pointer reaches it, with no warning about pointer events, takes a click on its
# gear and rests again once the pointer left, at either edge, started in autohide or switched to
# it live; a plugin tile's tooltip is placed just above a bottom bar; with two monitors the window
# opens on the bar's; a pinned terminal application opens in the desktop's terminal.
# Run as: dbus-run-session -- xvfb-run -a bash settings_desktop_test.sh <plivor> <sni_probe> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
probe_bin="$2"
fixtures=$(realpath "$3")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$(dirname "$(realpath "$0")")/../../lifecycle/tests/ubsan.supp"
export PLIVOR_LOG="info,plivor::surfaces=debug"
mkdir -p "$HOME/.plivor" "$XDG_RUNTIME_DIR"
accept_terms "$HOME/.plivor"
chmod 700 "$XDG_RUNTIME_DIR"
title="Settings – plivor"
config="$HOME/.plivor/config.json"
ready() { log | grep '"message":"surface ready"' | grep -c "\"surface\":\"$1\""; }
setting() {  # key of settingsWindow
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("settingsWindow", {}).get(sys.argv[2]))' "$config" "$1"
}
geometry_of() {  # window id -> "x y w h viewable"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
settings_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
min_size() { xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'; }
# The window centred in the work area "x,y,w,h", to a pixel.
centred_in() {  # window area
  local x y w h ax ay aw ah
  read -r x y w h _ <<<"$(geometry_of "$1")"
  IFS=, read -r ax ay aw ah <<<"$2"
  local dx=$((x - ax - (aw - w) / 2)) dy=$((y - ay - (ah - h) / 2))
  [[ ${dx#-} -le 1 && ${dy#-} -le 1 ]]
}
start_program() {  # output file
  "$plivor" >"$1" 2>&1 &
  app=$!
  pids+=($app)
  # A start that ends on the way (a crash) ends the test at once, with the end of its output.
  if ! wait_for "[[ \$(ready bar) -ge $runs ]] || ! kill -0 $app" 600 || ! kill -0 "$app" 2>/dev/null; then
    bad "started-$runs" "$(output_end "$1" 5)"
    finish
  fi
  runs=$((runs + 1))
}
stop_program() {
  kill -TERM "$app"
  wait "$app" 2>/dev/null
}
runs=1
port=$(free_port)
write_config() { echo "{\"mcp\": {\"port\": $port}${1:+, $1}}" >"$config"; }

# The tray item of the program just started: the probe answers the last one that registered.
item=
tray_item() {
  local before=$item
  wait_for '[[ "$(ask wait)" != "$before" ]]' 100
  item=$(ask wait)
}

start_openbox
start_panel_probe "$probe_bin"

# ---- the tray's Settings, its place kept on close and at Quit ----
write_config ""
start_program "$tmp/first.out"
item=$(ask wait)
[[ "$item" == org.kde.StatusNotifierItem-* ]] && ok tray-registered || bad tray-registered "[$item]"
ask "click Settings…" >/dev/null
check_soon settings-shown '[[ -n "$(settings_window)" ]]'
win=$(settings_window)
area=$(workarea)
check_soon first-open-centred 'centred_in "$win" "$area"'
check first-open-centred-still 'centred_in "$win" "$area"' "window $(geometry_of "$win"), work area $area"
expect_eq first-open-minimum "$(min_size "$win")" "640 480"
shot first-open
sleep 0.5
xdotool windowmove --sync "$win" 200 100 2>/dev/null || xdotool windowmove "$win" 200 100
wait_for '[[ "$(geometry_of "$win" | cut -d" " -f1,2)" == "200 100" ]]' 50
wmctrl -c "$title"
check_soon closed-hidden '[[ -z "$(settings_window)" ]]'
check_soon close-saves-place '[[ "$(setting x) $(setting y)" == "200 100" ]]'
ask "click Settings…" >/dev/null
check_soon settings-reopened '[[ -n "$(settings_window)" ]]'
win=$(settings_window)
read -r rx ry _ <<<"$(geometry_of "$win")"
expect_eq reopened-in-place "$rx $ry" "200 100"
xdotool windowmove --sync "$win" 320 240 2>/dev/null || xdotool windowmove "$win" 320 240
wait_for '[[ "$(geometry_of "$win" | cut -d" " -f1,2)" == "320 240" ]]' 50
ask "click Quit" >/dev/null
wait_for "! kill -0 $app" && ok quit-ended || bad quit-ended "still running"
expect_eq quit-saves-place "$(setting x) $(setting y)" "320 240"
shot tray-quit

# ---- a restart keeps the saved place and size, not as the minimum ----
write_config '"settingsWindow": {"width": 1100, "height": 760, "x": 320, "y": 240}'
start_program "$tmp/restart.out"
tray_item
ask "click Settings…" >/dev/null
check_soon restart-shown '[[ -n "$(settings_window)" ]]'
win=$(settings_window)
check_soon restart-keeps-place-and-size '[[ "$(geometry_of "$win" | cut -d" " -f1-4)" == "320 240 1100 760" ]]'
expect_eq restart-minimum "$(min_size "$win")" "640 480"
shot restart
wmctrl -c "$title"
check_soon restart-closed '[[ -z "$(settings_window)" ]]'
stop_program

# ---- the bar moves to the top edge: the open window goes back into the work area ----
write_config '"settingsWindow": {"width": 960, "height": 680, "x": 200, "y": 0}'
start_program "$tmp/edge.out"
tray_item
ask "click Settings…" >/dev/null
check_soon edge-shown '[[ -n "$(settings_window)" ]]'
win=$(settings_window)
check_soon edge-opened-at-top '[[ "$(geometry_of "$win" | cut -d" " -f1,2)" == "200 0" ]]'
write_config '"settingsWindow": {"width": 960, "height": 680, "x": 200, "y": 0}, "layout": {"position": "top"}'
bar=$(by_role bar plivor)
# The bar's window sits at the top edge; the work area starts below the drawn dock (the window
# may be taller than it), and the settings window lies in the work area.
below_bar() {
  local by drawn dy dh y wy
  read -r _ by _ _ _ <<<"$(geometry_of "$bar")"
  drawn=$(drawn_of "$bar") || return 1
  read -r _ dy _ dh <<<"$drawn"
  read -r _ y _ _ _ <<<"$(geometry_of "$win")"
  IFS=, read -r _ wy _ _ <<<"$(workarea)"
  [[ $by -eq 0 && $wy -ge $((dy + dh)) && $y -ge $wy ]]
}
check_soon edge-window-below-top-bar below_bar
read -r _ by _ _ _ <<<"$(geometry_of "$bar")"
check edge-window-below-top-bar-still below_bar \
  "window $(geometry_of "$win"), bar window at $by, drawn $(drawn_of "$bar"), work area $(workarea)"
shot edge-top
stop_program

# ---- "About plivor…" opens the About page ----
write_config ""
start_program "$tmp/about.out"
tray_item
ask "click About plivor…" >/dev/null
check_soon about-shown '[[ -n "$(settings_window)" ]]'
check_soon about-page 'log | grep "\"message\":\"presenting settings\"" | tail -1 | grep -q "\"group\":\"system/about\""'
shot about
stop_program

# ---- autohide: the bar rests with a strip on screen and rises at the bottom edge ----
write_config '"layout": {"behavior": "autohide"}'
start_program "$tmp/autohide.out"
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
bar=$(by_role bar plivor)
xdotool mousemove 960 300
# How much of the drawn bar is on screen (the window's undrawn marker row above the dock does not
# count).
strip() { local y; read -r _ y _ _ <<<"$(drawn_of "$bar")"; echo $((screen_h - ${y:-$screen_h})); }
# A bar of at most 64 pixels, fully shown, is no strip.
rests() { local s h; read -r _ _ _ h <<<"$(drawn_of "$bar")"; s=$(strip); [[ $s -ge 1 && $s -le 64 && $s -lt ${h:-0} ]]; }
check_soon autohide-rests 'rests'
shot autohide-hidden
read -r bx _ bw bh <<<"$(drawn_of "$bar")"
xdotool mousemove $((bx + bw / 2)) $((screen_h - 1))
# Risen, the whole drawn dock shows, the default margin of 10 pixels below it.
check_soon autohide-rises '[[ $(strip) -eq $((bh + 10)) ]]' "strip $(strip) of $bh and the margin"
shot autohide-shown
xdotool mousemove 960 300
check_soon autohide-hides-again 'rests'
# The pointer moved by warps (no pointer events, but input for the session): the X server still
# sends plivor its pointer events, so nothing is reselected and nothing is warned about.
sleep 5
check autohide-no-hook-warning '! log | grep -q "stopped sending plivor pointer events\|mouse hook stopped reporting"' \
  "$(log | grep 'stopped sending\|stopped reporting' | head -2)"
stop_program
# No log line names a Windows facility that the program does not use.
check no-windows-facility-texts \
  '! log | grep -q "regional click-through\|Windows\|AppBar\|WebView2\|Explorer"' \
  "$(log | grep 'Windows' | head -3)"

# ---- autohide: five rounds of rest, rise at the edge, a click on the gear that opens the
# settings window, a second that closes it, and rest again once the pointer left; at either edge,
# from a start in autohide and from a live switch out of reserve ----
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
# How much of the drawn bar is on screen (the window's undrawn marker row beyond the dock stays
# on screen too and does not count), and whether it rests (a strip of at most 64 pixels, less
# than the whole drawn bar).
on_screen() {
  local y h
  read -r _ y _ h <<<"$(drawn_of "$bar")"
  y=${y:-0} h=${h:-0}
  if [[ $edge == top ]]; then echo $((y + h)); else echo $((screen_h - y)); fi
}
rests() { local s h; read -r _ _ _ h <<<"$(drawn_of "$bar")"; s=$(on_screen); [[ $s -ge 1 && $s -le 64 && $s -lt ${h:-0} ]]; }
risen() { read -r _ y _ h _ <<<"$(geometry_of "$bar")"; [[ $edge == top && $y -eq 0 || $edge == bottom && $((y + h)) -eq $screen_h ]]; }
for case in "bottom start" "top start" "bottom live" "top live"; do
  read -r edge how <<<"$case"
  name="autohide-$edge-$how"
  if [[ $how == start ]]; then
    write_config "\"layout\": {\"position\": \"$edge\", \"behavior\": \"autohide\"}"
  else
    write_config "\"layout\": {\"position\": \"$edge\", \"behavior\": \"reserve\"}"
  fi
  start_program "$tmp/$name.out"
  bar=$(by_role bar plivor)
  xdotool mousemove 960 400
  if [[ $how == live ]]; then
    wait_for risen 100
    # As the Behavior page writes it: the running bar follows the file.
    write_config "\"layout\": {\"position\": \"$edge\", \"behavior\": \"autohide\"}"
  fi
  ok_rounds=0
  for round in 1 2 3 4 5; do
    wait_for rests 100 || { bad "$name-rests-$round" "on screen $(on_screen)"; break; }
    read -r bx _ bw _ <<<"$(drawn_of "$bar")"
    edge_y=$([[ $edge == top ]] && echo 0 || echo $((screen_h - 1)))
    xdotool mousemove $((bx + bw / 2)) "$edge_y"
    wait_for risen 100 || { bad "$name-rises-$round" "on screen $(on_screen)"; break; }
    # The gear sits at the drawn dock's far end, in the middle of its height.
    read -r bx by bw bh <<<"$(drawn_of "$bar")"
    gear_y=$((by + bh / 2))
    [[ $round -eq 1 ]] && shot "$name-risen"
    click_at $((bx + bw - 20)) "$gear_y"
    wait_for '[[ -n "$(settings_window)" ]]' 100 || { shot "$name-no-settings"; bad "$name-gear-opens-$round" "no settings window"; break; }
    click_at $((bx + bw - 20)) "$gear_y"
    wait_for '[[ -z "$(settings_window)" ]]' 100 || { bad "$name-gear-closes-$round" "settings still shown"; break; }
    xdotool mousemove 960 400
    wait_for rests 100 || { bad "$name-hides-again-$round" "on screen $(on_screen)"; break; }
    ok_rounds=$round
  done
  [[ $ok_rounds -eq 5 ]] && ok "$name-five-rounds"
  shot "$name-rest"
  stop_program
done

# ---- a plugin tile's tooltip over a bottom bar ----
mkdir -p "$HOME/.plivor/plugins/tip"
accept_terms "$HOME/.plivor"
cp "$fixtures/tooltip_plugin.py" "$HOME/.plivor/plugins/tip/plugin.py"
cp "$fixtures/tooltip_plugin.json" "$HOME/.plivor/plugins/tip/plivor.json"
write_config ""
start_program "$tmp/tooltip.out"
bar=$(by_role bar plivor)
overlay=$(by_role overlay "plivor overlay")
read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
tile=
wait_for 'shot bar && tile=$(find_colour bar "#FF0000" $bx $by $bw $bh) && [[ -n "$tile" ]]' 300
[[ -n "$tile" ]] && ok tile-drawn || bad tile-drawn "no red pixel in the bar at $bx,$by ${bw}x$bh"
read -r tx ty <<<"$tile"
# The drawn dock's top: the window reaches above it by its marker row.
read -r bx by bw bh <<<"$(drawn_of "$bar")"
xdotool mousemove $((tx + 12)) $((ty + 12))
sleep 0.3
xdotool mousemove $((tx + 10)) $((ty + 10))
check_soon tooltip-shown '[[ "$(geometry_of "$overlay" | cut -d" " -f5)" == IsViewable ]]'
# The overlay's real window under the window manager: its bottom edge just above the bar, never
# below the tile's top. A manager that judged the new place by the window's earlier size would
# pull it up by a tenth of that size.
above_bar() {
  read -r ox oy ow oh om <<<"$(geometry_of "$overlay")"
  [[ "$om" == IsViewable && $((oy + oh)) -ge $((by - 16)) && $((oy + oh)) -le $ty ]]
}
wait_for above_bar 100
read -r ox oy ow oh _ <<<"$(geometry_of "$overlay")"
check tooltip-above-bar above_bar "overlay window ${ox},${oy} ${ow}x${oh} ends at $((oy + oh)); bar top $by, tile top $ty"
# And it is where the surfaces placed it: the manager moved nothing.
frame=$(log | grep '"message":"placing overlay surface"' | tail -1 | sed 's/.*Rect { x: \(-*[0-9]*\), y: \(-*[0-9]*\), w: \([0-9]*\), h: \([0-9]*\) }.*/\1 \2 \3 \4/')
expect_eq tooltip-where-placed "$ox $oy $ow $oh" "$frame"
shot tooltip
stop_program
rm -rf "$HOME/.plivor/plugins/tip"

# ---- a terminal application pinned on the bar opens in the desktop's terminal ----
# A stand-in terminal first on PATH records how it was asked to run the entry's command.
mkdir -p "$tmp/bin" "$HOME/.local/share/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' "$tmp/terminal.args" >"$tmp/bin/x-terminal-emulator"
chmod +x "$tmp/bin/x-terminal-emulator"
convert -size 64x64 xc:'#0000FF' "$tmp/blue.png"
printf '[Desktop Entry]\nType=Application\nName=Watch\nExec=watch -n "1 2" %%U\nIcon=%s\nTerminal=true\n' "$tmp/blue.png" \
  >"$HOME/.local/share/applications/plivor-watch.desktop"
write_config '"shortcuts": {"pinned": [{"id": "sc-watch", "desktopId": "plivor-watch.desktop"}]}'
unset XDG_DATA_HOME
export PATH="$tmp/bin:$PATH"
start_program "$tmp/terminal.out"
bar=$(by_role bar plivor)
read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
pin=
wait_for 'shot pin && pin=$(find_colour pin "#0000FF" $bx $by $bw $bh) && [[ -n "$pin" ]]' 300
[[ -n "$pin" ]] && ok terminal-pin-drawn || bad terminal-pin-drawn "no blue pixel in the bar at $bx,$by ${bw}x$bh"
read -r px py <<<"$pin"
click_at $((px + 4)) $((py + 4))
check_soon terminal-launched '[[ "$(cat "$tmp/terminal.args" 2>/dev/null | tr "\n" "|")" == "-e|watch|-n|1 2|" ]]'
stop_program

# ---- two monitors, the bar on the right (primary) one: the window opens there ----
xrandr --setmonitor left 960/254x1080/286+0+0 screen >/dev/null 2>&1
xrandr --setmonitor '*right' 960/254x1080/286+960+0 none >/dev/null 2>&1
at_exit 'xrandr --delmonitor right >/dev/null 2>&1; xrandr --delmonitor left >/dev/null 2>&1'
write_config '"settingsWindow": {"width": 800, "height": 600}'
start_program "$tmp/monitors.out"
tray_item
bar=$(by_role bar plivor)
read -r bx _ bw _ _ <<<"$(geometry_of "$bar")"
check bar-on-right-monitor '[[ $bx -ge 960 && $((bx + bw)) -le 1920 ]]' "bar $(geometry_of "$bar")"
ask "click Settings…" >/dev/null
check_soon monitors-shown '[[ -n "$(settings_window)" ]]'
win=$(settings_window)
IFS=, read -r _ wy _ wh <<<"$(workarea)"
check_soon monitors-on-bar-monitor 'centred_in "$win" "960,$wy,960,$wh"'
check monitors-on-bar-monitor-still 'centred_in "$win" "960,$wy,960,$wh"' "window $(geometry_of "$win"), work area $(workarea)"
shot monitors
stop_program

finish
