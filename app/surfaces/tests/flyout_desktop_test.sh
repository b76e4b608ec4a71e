#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and one Python plugin: the plugin's
# tile HTML (a red block) is drawn in the bar and its re-render (blue) changes the bar's pixels;
# a click on the tile maps the overlay on screen beside the tile with the flyout (green) drawn;
# Escape unmaps it, also when the click came at once after the move; with a pinned flyout, focus
# moved to another window dismisses it, at least 50 ms after the loss of focus.
# Run as: xvfb-run -a bash flyout_desktop_test.sh <plivor> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$(dirname "$(realpath "$0")")/../../lifecycle/tests/ubsan.supp"
export PLIVOR_LOG="info,plivor::surfaces=debug,plivor::shell=debug"
export PLIVOR_TEST_RECORD="$tmp/record" PLIVOR_TEST_RERENDER="$tmp/rerender"
mkdir -p "$HOME/.plivor/plugins/flyout" "$XDG_RUNTIME_DIR"
accept_terms "$HOME/.plivor"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$fixtures/flyout_plugin.py" "$HOME/.plivor/plugins/flyout/plugin.py"
cp "$fixtures/flyout_plugin.json" "$HOME/.plivor/plugins/flyout/plivor.json"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"
region_sum() { convert "$tmp/$1.png" -crop "${4}x${5}+${2}+${3}" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
ready() { log | grep '"message":"surface ready"' | grep -c "\"surface\":\"$1\""; }
geometry_of() {  # window id -> "x y w h viewable"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
# Mapped and on the screen: a concealed overlay is mapped but kept off the screen.
shown() {
  read -r x y w h m <<<"$(geometry_of "$overlay")"
  [[ "$m" == IsViewable && $x -ge 0 && $y -ge 0 && $((x + w)) -le $screen_w && $((y + h)) -le $screen_h ]]
}
# Shown where it was placed: its move and its resize reach the server apart.
settled() {
  local before
  shown || return 1
  before=$(geometry_of "$overlay")
  sleep 0.4
  [[ "$(geometry_of "$overlay")" == "$before" ]]
}

start_openbox
sleep 0.5
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
for s in bar overlay; do
  wait_for "[[ \$(ready $s) -ge 1 ]]" 600 && ok "ready-$s" || bad "ready-$s" "$(log | grep -i 'shell\|surface' | tail -5)"
done
screen_w=$(xwininfo -root | awk '/Width:/ {print $2}')
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
bar=$(by_role bar plivor)
overlay=$(by_role overlay "plivor overlay")
read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
[[ -n "$bar" && -n "$overlay" ]] && ok windows || bad windows "bar=$bar overlay=$overlay"

# The tile: the plugin's red block inside the bar.
tile=
wait_for 'shot bar && tile=$(find_colour bar "#FF0000" $bx $by $bw $bh) && [[ -n "$tile" ]]' 300
[[ -n "$tile" ]] && ok tile-drawn || bad tile-drawn "no red pixel in the bar at $bx,$by ${bw}x$bh"
before=$(region_sum bar "$bx" "$by" "$bw" "$bh")
touch "$PLIVOR_TEST_RERENDER"
blue=
wait_for 'shot rerendered && blue=$(find_colour rerendered "#0000FF" $bx $by $bw $bh) && [[ -n "$blue" ]]' 100
after=$(region_sum rerendered "$bx" "$by" "$bw" "$bh")
[[ -n "$blue" && "$before" != "$after" ]] && ok rerender-changes-bar || bad rerender-changes-bar "blue=[$blue]"
[[ -n "$blue" ]] && tile=$blue
read -r tx ty <<<"${tile:-0 0}"

# A click on the tile opens its flyout pinned: the overlay is on screen beside the tile.
# The page needs a moment to see the pointer arrive before the press.
open_by_click() {
  click_at "$tx" "$ty"
  wait_for settled 50
}
if open_by_click; then
  ok overlay-shown
  read -r ox oy ow oh _ <<<"$(geometry_of "$overlay")"
  [[ $tx -ge $ox && $tx -lt $((ox + ow)) && $((oy + oh)) -le $by ]] && ok beside-tile ||
    bad beside-tile "overlay $ox,$oy ${ow}x$oh tile $tx,$ty bar top $by"
  green=
  wait_for 'shot flyout && green=$(find_colour flyout "#00FF00" $ox $oy $ow $oh) && [[ -n "$green" ]]' 50
  [[ -n "$green" ]] && ok flyout-drawn || bad flyout-drawn "no green pixel in the overlay"
else
  bad overlay-shown "$(log | grep -i 'flyout\|overlay' | tail -5)"
fi
xdotool key Escape
wait_for '! shown' 50 && ok escape-unmaps || bad escape-unmaps "$(geometry_of "$overlay")"
wait_for "xwininfo -id $overlay | grep -q IsUnMapped" 30 && ok escape-hides || bad escape-hides "$(geometry_of "$overlay")"

# A press right on the heels of the move, before anything could react to the pointer's arrival,
# still reaches the tile: the flyout opens pinned with the focus, and Escape closes it.
xdotool mousemove 5 5
sleep 0.5
xdotool mousemove "$tx" "$ty" click 1
if wait_for shown 50; then
  wait_for "xdotool getwindowfocus getwindowname | grep -qx 'plivor overlay'" 30 && ok quick-click-focuses ||
    bad quick-click-focuses "focus on [$(xdotool getwindowfocus getwindowname 2>&1)]"
  xdotool key Escape
  wait_for '! shown' 50 && ok quick-click-escape || bad quick-click-escape "$(geometry_of "$overlay")"
else
  bad quick-click-opens "$(log | grep -i 'flyout\|overlay' | tail -3)"
fi

# Focus moved to another window dismisses a pinned flyout after the grace.
xdotool mousemove 5 5
sleep 0.5
if open_by_click; then
  xmessage -geometry +40+40 other >/dev/null 2>&1 &
  pids+=($!)
  other=
  wait_for 'other=$(xdotool search --name "^xmessage$" | head -1) && [[ -n "$other" ]]' 50
  xdotool mousemove 60 60
  xdotool windowactivate "$other" 2>/dev/null
  wait_for '! shown' 50 && ok focus-loss-dismisses || bad focus-loss-dismisses "$(log | grep 'plivor::surfaces::focus' | tail -4)"
  grace=$(log | python3 -c '
import json, sys
from datetime import datetime
lost = None
for line in sys.stdin:
    try: e = json.loads(line)
    except ValueError: continue
    t = datetime.strptime(e["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ")
    message = e.get("fields", {}).get("message")
    if message == "overlay lost focus; grace started": lost = t
    if message == "dismissing overlay after outside interaction" and lost:
        print(int((t - lost).total_seconds() * 1000)); break
')
  [[ -n "$grace" && $grace -ge 50 ]] && ok "grace-${grace}ms" || bad grace "dismissal ${grace:-never} ms after the loss"
else
  bad reopen "$(log | grep -i 'flyout' | tail -3)"
fi

errors() { log | grep '"level":"ERROR"' | grep -v 'is not built yet'; }
[[ -n "$(errors)" ]] && bad no-errors "$(errors | head -3)" || ok no-errors
orderly_exit "$app" "$tmp/plivor.out"
echo "failures: $fails"
[[ $fails -eq 0 ]]
