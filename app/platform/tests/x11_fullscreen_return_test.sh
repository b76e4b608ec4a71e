#!/usr/bin/env bash
# The bar's level after a full-screen window closes, when that window took the X id of the
# previous active window: openbox goes on naming the destroyed window as active, and the X
# server hands its freed id to the next client. `plivor-dev dock` under openbox, xterms started
# after it, the bar's state read with xprop. Runs inside its own virtual X server (xvfb-run).
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

active() { xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'; }
bar_state() { xprop -id "$bar" _NET_WM_STATE; }

start_openbox
wait_for wm_running || { bad openbox "did not start"; finish; }

"$dev" dock --edge top --dock 0,8,400,32 --size 1920x56 >"$tmp/dock.log" 2>"$tmp/dock.err" &
dock=$!
pids+=($dock)
check_soon reservation-applied 'grep -q "screen reservation applied" "$tmp/dock.log"'
bar=$(xdotool search --name "^plivor-dev bar$" | head -1)
[[ -n "$bar" ]] || { bad bar "no bar window"; finish; }
check_soon bar-above 'bar_state | grep -q _NET_WM_STATE_ABOVE'

# A window that becomes active and ends; the window manager keeps naming it.
xterm -title first -e sleep 2 >/dev/null 2>&1 &
first=$!
pids+=($first)
sleep 0.5  # the terminal connects first, so that it takes the lowest free id
wait_for '[[ "$(active)" == 0x* ]]'
first_id=$(active)
wait "$first" 2>/dev/null
# The next client's window takes the freed id, goes full screen and ends. No other client may
# connect in between (xprop would take the freed id itself).
xterm -fullscreen -title second -e sleep 3 >/dev/null 2>&1 &
second=$!
pids+=($second)
sleep 1
check_soon fullscreen-sends-below 'bar_state | grep -q _NET_WM_STATE_BELOW'
second_id=$(xdotool search --name "^second$" 2>/dev/null | head -1)
[[ -n "$second_id" && $((second_id)) -eq $((first_id)) ]] && ok second-window-took-the-freed-id ||
  echo "note: the full-screen window has id [$second_id], the ended one had [$first_id]"
wait "$second" 2>/dev/null
check_soon fullscreen-closed-brings-above 'bar_state | grep -q _NET_WM_STATE_ABOVE && ! bar_state | grep -q _NET_WM_STATE_BELOW'
grep -q '"message":"full-screen window state changed".*"active":false' "$tmp/dock.log" &&
  ok fullscreen-end-logged || bad fullscreen-end-logged "$(grep fullscreen "$tmp/dock.log" | tail -2)"

kill -TERM $dock
wait $dock
status=$?
[[ $status -eq 0 ]] && ok dock-exit-0 || { bad dock-exit-0 "exit $status"; cat "$tmp/dock.err"; }
finish
