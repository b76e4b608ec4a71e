#!/usr/bin/env bash
# First starts of the real program, each in a fresh HOME with no configuration, under Xvfb and
# openbox: every one reserves the bar's strip (_NET_WORKAREA shrinks) without anything else
# changing the bar, and gives it back at SIGTERM.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash x11_first_start_test.sh <plivor> [starts]
set -u
plivor=$(realpath "$1")
starts=${2:-5}
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
full="0,0,1920,$screen_h"

start_openbox
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 100 || bad openbox-ready "no window manager after 10 s"
wait_for '[[ "$(workarea)" == "$full" ]]' 100 || bad openbox-work-area "$(workarea)"
# The strip is reserved when the work area is a real one and shorter than the screen.
shrunk() { [[ "$(workarea)" =~ ^0,[0-9]+,1920,([0-9]+)$ ]] && ((BASH_REMATCH[1] < screen_h)); }

reserved=0
for i in $(seq 1 "$starts"); do
  export HOME="$root/home-$i" XDG_RUNTIME_DIR="$root/run-$i" NO_AT_BRIDGE=1 PLIVOR_LOG="info,plivor::platform=debug,plivor::surfaces=debug"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The toolkit's own process-lifetime caches are not this test's business.
  ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/start-$i.out" 2>&1 &
  app=$!
  pids+=($app)
  if wait_for shrunk 300; then
    reserved=$((reserved + 1))
    ok "start-$i-reserves $(workarea)"
  else
    # Enough of the start to tell a missing report from a refused one.
    bad "start-$i-reserves" "work area $(workarea); $(log | grep -E 'reservation|strut|deferred|resized|surface|WARN|ERROR' | tail -16)"
  fi
  kill -TERM "$app"
  wait "$app"
  code=$?
  [[ $code -eq 0 ]] && ok "start-$i-exit" || bad "start-$i-exit" "exit $code: $(output_end "$root/start-$i.out")"
  wait_for '[[ "$(workarea)" == "$full" ]]' 50 || bad "start-$i-strip-given-back" "$(workarea)"
done
echo "reserved in $reserved of $starts first starts; failures: $fails"
[[ $fails -eq 0 ]]
