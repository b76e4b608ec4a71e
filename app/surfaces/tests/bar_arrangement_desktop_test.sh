#!/usr/bin/env bash
# The bar draws what its layout settings say, on the real program under Xvfb and openbox without
# a compositing manager, as a new user meets it: a fresh HOME with the terms accepted, one Python
# plugin whose tile takes the size a file gives it, the settings changed on the running bar
# through the MCP endpoint (shell/e2e/mcp-bar-arrangement-desktop.mjs: screenshots before and
# after each setting, the strut read with xprop, the solo bar's other zone photographed, the
# divider dragged with xdotool, a tile changing its width and its height sampled for black
# frames with black_frames.py, every built-in theme), then the bar started again on what the run
# saved.
# Run as: xvfb_run.sh -s "-screen 0 1920x1080x24" bash bar_arrangement_desktop_test.sh <plivor> <fixture>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixture=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
root=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$root"

start_openbox
wait_for wm_running 100 || { bad openbox "no window manager after 10 s"; finish; }
xsetroot -solid "#305070"
sleep 0.5

fresh_user "$root"
data="$HOME/.plivor"
mkdir -p "$root/shots"
cp -r "$fixture" "$data/plugins/tall"
echo "40 20" >"$data/plugins/tall/tile.txt"
port=$(free_port)
printf '{"mcp": {"port": %s}, "layout": {"width": "full", "margin": 10}}\n' "$port" >"$data/config.json"

run() {  # name [restart]
  ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/$1.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"") && proxy=$(client_with WM_CLASS plivor.ScreenReservation)' 300 \
    || { bad "$1-windows" "$(tail -3 "$root/$1.out")"; finish; }
  # The tile is drawn before the run starts measuring.
  sleep 2
  node "$here/../../../shell/e2e/mcp-bar-arrangement-desktop.mjs" "$port" "$data" "$bar" "$proxy" "$root/shots" ${2:-} \
    >"$root/$1-client.out" 2>&1
  code=$?
  sed "s/^/$1: /" "$root/$1-client.out"
  [[ $code -eq 0 ]] && ok "$1-client" || bad "$1-client" "exit $code"
  orderly_exit "$app" "$root/$1.out"
}
run live
run restart restart
finish
