#!/usr/bin/env bash
# The platform layer against a real X server and window manager: `plivor-dev monitors` and
# `plivor-dev dock` under openbox, checked with xprop, xwininfo, xdotool and xterm. Runs inside
# its own virtual X server (xvfb-run); everything it starts is stopped again.
set -u
dev="$1"
plivor="${2:-}"
tmp=$(mktemp -d)
wait_tenths=100  # each check waits up to 10 s
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

# The window manager's frame around a client: the child of the root that holds it.
frame_of() {
  local w=$1 parent
  while :; do
    parent=$(xwininfo -tree -id "$w" | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [[ -z "$parent" || "$parent" == "$root" ]] && { printf '%d\n' "$w"; return; }
    w=$parent
  done
}
pointer_window() { xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'; }

root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
screen_id="x11:$(printf screen | sha256sum | cut -d' ' -f1)"

# ---- monitors ----
out=$("$dev" monitors 2>/dev/null)
expected="{\"id\":\"$screen_id\",\"label\":\"screen\",\"x\":0,\"y\":0,\"width\":1920,\"height\":1080,\"workArea\":[0,0,1920,1080],\"scaleFactor\":1.0,\"primary\":true}"
[[ "$out" == "$expected" ]] && ok monitors || bad monitors "$out"
out=$(GDK_SCALE=2 "$dev" monitors 2>/dev/null)
[[ "$out" == *"\"width\":1920,\"height\":1080"*"\"scaleFactor\":2.0"* ]] && ok monitors-scale-2 || bad monitors-scale-2 "$out"

# ---- a window manager and a window below the bar ----
start_openbox
wait_for wm_running || { bad openbox "did not start"; finish; }
xterm -geometry 100x30+0+0 -title below >/dev/null 2>&1 &
pids+=($!)
wait_for 'xdotool search --name "^below$"' || { bad xterm "did not start"; finish; }
below=$(xdotool search --name "^below$" | head -1)

# ---- docking ----
"$dev" dock --edge top --dock 0,8,400,32 --size 1920x56 --rects "0,0,200,56" >"$tmp/dock.log" 2>"$tmp/dock.err" &
dock=$!
pids+=($dock)
check_soon reservation-applied 'grep -q "screen reservation applied" "$tmp/dock.log"'
proxy=$(xdotool search --class "plivor.ScreenReservation" | head -1)
bar=$(xdotool search --name "^plivor-dev bar$" | head -1)
[[ -n "$proxy" && -n "$bar" ]] || { bad windows "proxy [$proxy] bar [$bar]"; finish; }
# The strip spans the dock's 400 columns.
check_soon strut 'xprop -id $proxy _NET_WM_STRUT_PARTIAL | grep -q "= 0, 0, 40, 0, 0, 0, 0, 0, 0, 399, 0, 0"'
check_soon proxy-is-a-dock 'xprop -id $proxy _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DOCK'
check_soon work-area-from-40 '[[ "$(workarea)" == "0,40,1920,1040" ]]'
check_soon bar-role 'xprop -id $bar WM_WINDOW_ROLE | grep -q "\"bar\""'
check_soon bar-above 'xprop -id $bar _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE'

# A maximised window stops at the strip.
xterm -maximized -title maximized >/dev/null 2>&1 &
maximized=$!
pids+=($maximized)
check_soon maximized-mapped 'xdotool search --name "^maximized$"'
max_frame=$(frame_of "$(xdotool search --name "^maximized$" | head -1)")
check_soon maximized-below-strip '[[ "$(xwininfo -id $max_frame | sed -n "s/.*Absolute upper-left Y: *//p")" == 40 ]]'
kill $maximized; wait $maximized 2>/dev/null

# Click-through: over the reported rectangle the pointer reaches the bar, elsewhere on the bar
# the window below. Both a moved pointer (input events) and a warped one count.
bar_frame=$(frame_of "$bar")
below_frame=$(frame_of "$below")
xdotool mousemove 600 300
xdotool mousemove_relative -- -500 -280  # to 100,20 by input events
check_soon pointer-on-rect-reaches-bar '[[ "$(pointer_window)" == "$bar_frame" ]]'
xdotool mousemove_relative -- 200 10  # 300,30: the bar, but no rectangle
check_soon pointer-beside-rect-reaches-below '[[ "$(pointer_window)" == "$below_frame" ]]'
xdotool mousemove 150 10  # warped back onto the rectangle
check_soon warped-pointer-reaches-bar '[[ "$(pointer_window)" == "$bar_frame" ]]'
# A pointer that jumps out of the rectangle, still over the bar, is let through again: to the
# terminal below, and far along the bar to the desktop. No sample of the bar's watches it here.
for jump in "300 30 $below_frame" "500 35 $below_frame" "1005 22 $((root))"; do
  read -r jx jy under <<<"$jump"
  xdotool mousemove 150 10
  check_soon "jumped-onto-rect-before-$jx" '[[ "$(pointer_window)" == "$bar_frame" ]]'
  xdotool mousemove "$jx" "$jy"
  check_soon "jumped-off-rect-to-$jx-reaches-below" '[[ "$(pointer_window)" == "$under" ]]'
done

# A full-screen window sends the bar below; closing it brings it back above.
xterm -fullscreen -title full >/dev/null 2>&1 &
full=$!
pids+=($full)
check_soon fullscreen-sends-below 'xprop -id $bar _NET_WM_STATE | grep -q _NET_WM_STATE_BELOW'
kill $full; wait $full 2>/dev/null
check_soon fullscreen-closed-brings-above 'xprop -id $bar _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE'

# A new window manager keeps the reservation.
old_wm=$(wm_check)
openbox --replace --sm-disable >/dev/null 2>&1 &
pids+=($!)
check_soon wm-replaced 'wm_running && [[ "$(wm_check)" != "$old_wm" ]]'
check_soon reservation-restored 'grep -q "screen reservation restored after the window manager restarted" "$tmp/dock.log"'
check_soon work-area-kept '[[ "$(workarea)" == "0,40,1920,1040" ]]'

# SIGTERM releases everything and ends with 0.
kill -TERM $dock
wait $dock
status=$?
[[ $status -eq 0 ]] && ok dock-exit-0 || { bad dock-exit-0 "exit $status"; cat "$tmp/dock.err"; }
check_soon work-area-restored '[[ "$(workarea)" == "0,0,1920,1080" ]]'
[[ -z "$(xdotool search --class plivor.ScreenReservation)" ]] && ok proxy-gone || bad proxy-gone "still mapped"
grep -q '"target":"plivor::platform::windows::' "$tmp/dock.log" && ok log-lines || bad log-lines "no platform records"
if grep -v '^{' "$tmp/dock.log" | grep -q .; then bad log-lines-json "$(grep -v '^{' "$tmp/dock.log" | head -3)"; fi

# ---- the program: its bar attached for the run, released at SIGTERM ----
if [[ -n "$plivor" ]]; then
  home="$tmp/home"
  mkdir -p "$home" "$tmp/run"
  chmod 700 "$tmp/run"
  accept_terms "$home/.plivor"
  plivor_log() { cat "$home"/.plivor/logs/plivor.log.* 2>/dev/null; }
  # The toolkit's own process-lifetime caches are not this test's business.
  # A runtime folder of its own: another test's program must not take this start as a second one.
  HOME="$home" XDG_RUNTIME_DIR="$tmp/run" ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$tmp/plivor.out" 2>&1 &
  program=$!
  pids+=($program)
  check_soon program-attaches-bar 'plivor_log | grep -q "bar attached: input shaping and the screen reservation (strut) initialized"'
  check_soon program-bar-role 'for w in $(xdotool search --name "^plivor$"); do xprop -id $w WM_WINDOW_ROLE; done | grep -q "\"bar\""'
  check_soon program-proxy 'xdotool search --class plivor.ScreenReservation'
  kill -TERM $program
  wait $program
  status=$?
  [[ $status -eq 0 ]] && ok program-exit-0 || { bad program-exit-0 "exit $status"; tail -5 "$tmp/plivor.out"; }
  plivor_log | grep -q "input shaping released" && ok program-released || bad program-released "no release"
  [[ -z "$(xdotool search --class plivor.ScreenReservation)" ]] && ok program-proxy-gone || bad program-proxy-gone "still there"
fi

finish
