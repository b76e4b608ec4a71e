#!/usr/bin/env bash
# The real program on an X server without any window manager: with no stacking list there is no
# taskbar to keep the bar behind, and the log says so once, as a warning, however often the bar
# is placed, and the program still ends cleanly at SIGTERM.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash x11_no_window_manager_test.sh <plivor>
set -u
plivor=$(realpath "$1")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1 PLIVOR_LOG="info,plivor::surfaces::bar=debug"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
accept_terms "$HOME/.plivor"
chmod 700 "$XDG_RUNTIME_DIR"
text="failed to keep the bar behind the system taskbar"
said() { log | grep -c "\"message\":\"$text"; }
bar_window() {
  for w in $(xdotool search --name "^plivor$" 2>/dev/null); do
    xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"bar"' && { echo "$w"; return 0; }
  done
  return 1
}

xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" && { bad no-window-manager "one is running"; exit 1; }
ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'log | grep -q "\"bar surface resized to content\""' || bad reported "$(tail -3 "$root/plivor.out")"
wait_for 'bar=$(bar_window)' || { bad bar-window "none"; exit 1; }
# More placements: each move is a configure of the bar, and the bar goes back to its anchor.
for x in 10 20 30 40; do
  xdotool windowmove "$bar" "$x" 0
  sleep 0.3
done
wait_for 'log | grep -q "\"bar window moved back after the work area changed\""' ||
  bad placements "the bar was not placed again"
sleep 0.5
[[ "$(said)" -eq 1 ]] && ok said-once || bad said-once "$(said) lines: $(log | grep "$text" | head -3)"
log | grep "\"message\":\"$text" | grep -q '"level":"WARN"' && ok said-as-warning || bad said-as-warning "$(log | grep "$text" | head -1)"
errors=$(log | grep "\"level\":\"ERROR\"" | grep "\"target\":\"plivor::platform")
[[ -z "$errors" ]] && ok no-platform-error-lines || bad no-platform-error-lines "$(head -3 <<<"$errors")"
orderly_exit "$app" "$root/plivor.out"
echo "failures: $fails"
[[ $fails -eq 0 ]]
