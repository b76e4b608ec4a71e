#!/usr/bin/env bash
# The real program and its real pages under Xvfb and openbox, with a fresh HOME: the bar is a
# dock window kept above and out of the taskbar, against the bottom edge; the bar and the
# overlay are created; each page reads its surface context, reports its input regions and then
# that it is ready. Run as: xvfb-run -a bash desktop_surfaces_test.sh <plivor>
# KEEP=1 keeps the folder with a screenshot of the screen.
set -u
plivor=$(realpath "$1")
tmp=$(mktemp -d)
wait_tenths=400
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
export PLIVOR_LOG="info,plivor::surfaces=debug,plivor::shell=debug,plivor::platform::windows::hit_test=debug"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# An MCP port of its own, so another bar on this machine does not share it.
mkdir -p "$HOME/.plivor"
accept_terms "$HOME/.plivor"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"
ready() { log | grep '"message":"surface ready"' | grep -c "\"surface\":\"$1\""; }

start_openbox
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)

for s in bar overlay; do
  wait_for "[[ \$(log | grep '\"message\":\"surface created\"' | grep -c '\"surface\":\"$s\"') -ge 1 ]]" \
    && ok "created-$s" || bad "created-$s" "$(log | tail -5)"
  wait_for "[[ \$(ready $s) -ge 1 ]]" && ok "ready-$s" || bad "ready-$s" "$(log | grep -i 'shell\|surface' | tail -5)"
done
# The empty shape at creation, then the page's own regions.
wait_for "log | grep '\"message\":\"input shape applied\"' | grep -v '\"rect_count\":0' | grep -q ." \
  && ok page-input-shape || bad page-input-shape "$(log | grep 'input shape' | tail -3)"
# Rows whose bodies have not landed answer so; anything else logged as an error is a fault.
errors() { log | grep '"level":"ERROR"' | grep -v 'is not built yet'; }
[[ -n "$(errors)" ]] && bad no-errors "$(errors | head -3)" || ok no-errors

bar=$(xdotool search --role bar 2>/dev/null | head -1)
if [[ -z "$bar" ]]; then
  for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do
    xprop -id "$w" WM_WINDOW_ROLE | grep -q '"bar"' && bar=$w
  done
fi
props=$(xprop -id "$bar" _NET_WM_STATE _NET_WM_WINDOW_TYPE 2>&1)
grep -q _NET_WM_STATE_ABOVE <<<"$props" && ok keep-above || bad keep-above "$props"
grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$props" && ok skip-taskbar || bad skip-taskbar "$props"
grep -q _NET_WM_WINDOW_TYPE_DOCK <<<"$props" && ok dock-type || bad dock-type "$props"
geometry=$(xwininfo -id "$bar")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
h=$(awk '/Height:/ {print $2}' <<<"$geometry")
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
[[ $((y + h)) -eq $screen_h ]] && ok bottom-edge || bad bottom-edge "y=$y h=$h screen=$screen_h"
grep -q "IsViewable" <<<"$geometry" && ok bar-mapped || bad bar-mapped "$geometry"
[[ -n "${KEEP:-}" ]] && import -window root "$tmp/screen.png" 2>/dev/null

orderly_exit "$app" "$tmp/plivor.out"
echo "failures: $fails"
[[ $fails -eq 0 ]]
