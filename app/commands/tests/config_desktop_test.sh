#!/usr/bin/env bash
# The running program follows hand edits of config.json (plivor-dev config-set) through its one
# configuration listener, under Xvfb and openbox in a fresh HOME with the terms accepted: a new
# edge moves the bar's window flush to the top, with the work area starting below the drawn bar and
# its margin, without a restart; zOrder bottom and top give _NET_WM_STATE_BELOW and
# _NET_WM_STATE_ABOVE.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash config_desktop_test.sh <plivor> <plivor-dev>
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
state() { xprop -id "$bar" _NET_WM_STATE 2>/dev/null; }

start_openbox
wait_for wm_running 100 || { bad openbox "no window manager after 10 s"; finish; }
sleep 0.5

export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1
mkdir -p "$HOME/.plivor" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
data="$HOME/.plivor"
"$dev" legal "$data" accept >/dev/null || bad terms-accepted "plivor-dev legal failed"
"$dev" config-set "$data" layout.position '"bottom"' >/dev/null || bad config-bottom "config-set failed"
# The toolkit's own process-lifetime caches are not this test's business.
ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"") && proxy=$(client_with WM_CLASS plivor.ScreenReservation)' 300 \
  || { bad windows "$(tail -3 "$root/plivor.out")"; finish; }
bar=$(client_with WM_WINDOW_ROLE '"bar"')
proxy=$(client_with WM_CLASS plivor.ScreenReservation)
# Docked at the bottom first: its strip reserved there.
check_soon bottom-reserved '[[ "$(strut "$proxy" | cut -d, -f4)" =~ ^[1-9][0-9]*$ && "$(workarea)" == 0,0,1920,* ]]'
check_soon bottom-above 'state | grep -q _NET_WM_STATE_ABOVE'

# A hand edit of the edge: the running bar moves flush to the top, the work area starts below it.
"$dev" config-set "$data" layout.position '"top"' >/dev/null || bad config-top "config-set failed"
# The window is flush with the top, the drawn bar inside it its margin below that; the work area
# starts below the bar and its margin.
top_docked() {
  local drawn reserved
  read -r _ wy _ wh <<<"$(frame "$bar")"
  drawn=$(drawn_of "$bar") || return 1
  read -r _ by _ bh <<<"$drawn"
  reserved=$((by - wy + bh))
  [[ $wy -eq 0 && $bh -gt 0 && $by -ge 0 && $((by + bh)) -le $((wy + wh)) &&
    "$(workarea)" == "0,$reserved,1920,$((screen_h - reserved))" ]]
}
check_soon top-flush-and-reserved top_docked
read -r _ wy _ wh <<<"$(frame "$bar")"
read -r bx by bw bh <<<"$(drawn_of "$bar")"
# The top strip reserved is the drawn bar's height and its margin above it, nothing at the bottom.
check top-strut '[[ "$(strut "$proxy" | cut -d, -f3,4)" == "$((by - wy + bh)),0" ]]' \
  "strut $(strut "$proxy"), window at $wy ${wh} px tall, drawn bar $bx $by $bw $bh"
check same-process 'kill -0 $app'

# The stacking order, both ways.
"$dev" config-set "$data" zOrder '"bottom"' >/dev/null || bad config-z-bottom "config-set failed"
check_soon z-order-below 'state | grep -q _NET_WM_STATE_BELOW && ! state | grep -q _NET_WM_STATE_ABOVE'
"$dev" config-set "$data" zOrder '"top"' >/dev/null || bad config-z-top "config-set failed"
check_soon z-order-above 'state | grep -q _NET_WM_STATE_ABOVE && ! state | grep -q _NET_WM_STATE_BELOW'

# None of the listener's native steps failed.
levels=$(grep -h '"failed to apply' "$data"/logs/plivor.log.* 2>/dev/null | grep -c 'plivor::commands::config')
expect_eq no-listener-failures "$levels" 0
orderly_exit "$app" "$root/plivor.out"
check_soon strip-given-back '[[ "$(workarea)" == "0,0,1920,$screen_h" ]]'
finish
