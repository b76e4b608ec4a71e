#!/usr/bin/env bash
# The real program under Xvfb and openbox, fresh HOME: a bar clicked and left under the pointer,
# moved to the top edge and switched to autohide rests pushed past the edge once the pointer
# jumps away; a pointer that then jumps onto the strip (a warp: no motion events, as a touch tap,
# a pen or a remote desktop brings it) raises the bar and keeps it up while it rests there, and a
# jump away lets it rest again, three times over.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash autohide_jump_desktop_test.sh <plivor> <plivor-dev>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
export PLIVOR_LOG="info,plivor::surfaces=debug"
data="$HOME/.plivor"
echo "{\"mcp\": {\"port\": $(free_port)}}" >"$data/config.json"

start_openbox || bad openbox-ready "no window manager"
# A desktop colour, so that a screenshot shows where the bar is not.
xsetroot -solid "#305070"
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
bar_ready() { log | grep '"message":"surface ready"' | grep -q '"surface":"bar"'; }
if ! wait_for 'bar_ready || ! kill -0 $app' 600 || ! kill -0 "$app" 2>/dev/null; then
  bad started "$(output_end "$tmp/plivor.out" 5)"
  finish
fi
wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"")' 100 || { bad bar-window "none"; finish; }
# The bar settles at the bottom edge. Its window spans the work area; the click lands on the
# drawn dock.
sleep 1
read -r bx by bw bh <<<"$(drawn_of "$bar")"
xdotool mousemove $((bx + 40)) $((by + bh / 2))
sleep 0.3
xdotool click 1
sleep 0.5
"$dev" config-set "$data" layout.position '"top"' >/dev/null || bad config-top "config-set failed"
check_soon moved-to-top '[[ "$(frame "$bar" | cut -d" " -f2)" -eq 0 ]]'
sleep 4
"$dev" config-set "$data" layout.behavior '"autohide"' >/dev/null || bad config-autohide "config-set failed"
xdotool mousemove 960 540
# How much of the drawn bar is on the screen: a resting bar keeps its strip of 8 pixels (scale 1).
# The window's undrawn marker row below a top dock stays on the screen too, so the drawn part
# counts, not the window.
on_screen() { local y h; read -r _ y _ h <<<"$(drawn_of "$bar")"; echo $((${y:-0} + ${h:-0})); }
rests() { [[ $(on_screen) -eq 8 ]]; }
risen() { [[ "$(frame "$bar" | cut -d" " -f2)" -eq 0 ]]; }
wait_for rests 50 && ok rests-after-jump-away || bad rests-after-jump-away "on screen $(on_screen)"
shot rests
read -r bx _ bw bh <<<"$(drawn_of "$bar")"
for round in 1 2 3; do
  xdotool mousemove $((bx + bw / 2)) 0
  wait_for risen 40 && ok "rises-on-jump-$round" || bad "rises-on-jump-$round" "on screen $(on_screen) of $bh"
  [[ $round -eq 1 ]] && shot risen
  # Resting on the strip, the pointer keeps the bar up.
  sleep 2
  check "stays-up-$round" risen "on screen $(on_screen) of $bh"
  xdotool mousemove 960 540
  wait_for rests 40 && ok "rests-after-jump-$round" || bad "rests-after-jump-$round" "on screen $(on_screen)"
  sleep 1
done
kill -0 "$app" 2>/dev/null && ok still-running || bad still-running "$(output_end "$tmp/plivor.out" 5)"
finish
