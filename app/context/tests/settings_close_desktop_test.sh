#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME: a click on the bar's settings
# button shows the settings window, and its own close button (focused when it opens, pressed
# from the keyboard) hides it again; no window's call is refused by the grant on the way.
# Run as: xvfb-run -a bash settings_close_desktop_test.sh <plivor>   (KEEP=1 keeps the folder)
set -u
plivor=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"

geometry_of() {  # window id -> "x y w h map-state"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
viewable() { [[ -n "${settings:-}" ]] && [[ "$(geometry_of "$settings" | awk '{print $5}')" == IsViewable ]]; }
# The centre of the light pixels (an icon's strokes) in a region of the screen, as "x y".
icon_at() {  # x y w h
  import -window root "$tmp/shot.png" 2>/dev/null
  convert "$tmp/shot.png" -crop "${3}x${4}+${1}+${2}" +repage rgb:- 2>/dev/null | python3 -c '
import sys
x0, y0, w = map(int, sys.argv[1:4]); d = sys.stdin.buffer.read(); xs = []; ys = []
for i in range(0, len(d) - 2, 3):
    if min(d[i], d[i + 1], d[i + 2]) > 170: xs.append((i // 3) % w); ys.append((i // 3) // w)
if xs: print(x0 + sum(xs) // len(xs), y0 + sum(ys) // len(ys))
' "$1" "$2" "$3"
}

start_openbox
sleep 0.5
"$plivor" >"$tmp/plivor.out" 2>&1 &
pids+=($!)
bar=
wait_for 'bar=$(by_role bar) && [[ -n "$bar" ]]' 600 || bad bar-window "$(tail -5 "$tmp/plivor.out")"
# The settings button is the dock's last item: its gear is the light drawing at the drawn dock's
# right end (the window spans the work area, the dock is centred in it), once the page's size
# report has replaced the bootstrap frame and the dock is painted. The bar settles in steps (full
# width first, then its content's width), so the gear counts only while the drawn dock keeps one
# geometry across the screenshot.
gear=
find_gear() {
  local before
  before=$(drawn_of "$bar") || return 1
  read -r bx by bw bh <<<"$before"
  [[ -n "$bh" && "$bh" -lt 256 ]] && gear=$(icon_at $((bx + bw - 48)) "$by" 48 "$bh") && [[ -n "$gear" ]] &&
    sleep 0.5 && [[ "$(drawn_of "$bar")" == "$before" ]]
}
wait_for find_gear 200
if [[ -n "$gear" ]]; then
  read -r gx gy <<<"$gear"
  click_at "$gx" "$gy"
fi
settings=
wait_for 'settings=$(by_role settings) && [[ -n "$settings" ]] && viewable' 300 && ok settings-opened ||
  bad settings-opened "gear at [$gear], $(log | grep -i settings | tail -3)"

if viewable; then
  # The window opens with its close button focused.
  xdotool windowactivate --sync "$settings" 2>/dev/null
  sleep 0.2
  xdotool key --clearmodifiers Return
  wait_for '! viewable' 100 && ok settings-closed-by-its-button ||
    bad settings-closed-by-its-button "$(geometry_of "$settings"); $(log | grep -i 'settings\|ACL' | tail -3)"
fi
log | grep -q 'not allowed by ACL' && bad no-acl-refusal "$(log | grep 'not allowed by ACL' | head -2)" || ok no-acl-refusal
echo "$fails failed"
exit $((fails > 0))
