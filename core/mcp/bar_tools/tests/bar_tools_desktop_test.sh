#!/usr/bin/env bash
# The bar tools against the real program under Xvfb and openbox, as a new user meets them: a
# fresh HOME with the terms accepted and the MCP endpoint on a free `mcp.port`, the calls made by
# the official MCP client (shell/e2e/mcp-bar-tools-desktop.mjs), the struts read with xprop.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash bar_tools_desktop_test.sh <plivor> <plivor-dev>
set -u
plivor=$(realpath "$1")
dev=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
root=$(mktemp -d)
. "$here/../../../../scripts/testlib.sh"
clean_on_exit "$root"

start_openbox
wait_for wm_running 100 || { bad openbox "no window manager after 10 s"; finish; }
sleep 0.5

fresh_user "$root"
data="$HOME/.plivor"
port=$(free_port)
printf '{"mcp": {"port": %s}}\n' "$port" >"$data/config.json"
"$dev" legal "$data" accept >/dev/null || bad terms-accepted "plivor-dev legal failed"
# The toolkit's own process-lifetime caches are not this test's business.
ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"") && proxy=$(client_with WM_CLASS plivor.ScreenReservation)' 300 \
  || { bad windows "$(tail -3 "$root/plivor.out")"; finish; }
bar=$(client_with WM_WINDOW_ROLE '"bar"')
proxy=$(client_with WM_CLASS plivor.ScreenReservation)

node "$here/../../../../shell/e2e/mcp-bar-tools-desktop.mjs" "$port" "$data" "$bar" "$proxy" >"$root/client.out" 2>&1
code=$?
cat "$root/client.out"
[[ $code -eq 0 ]] && ok client || bad client "exit $code"
check same-process 'kill -0 $app'
[[ -n "${KEEP:-}" ]] && import -window root "$root/top.png" 2>/dev/null
orderly_exit "$app" "$root/plivor.out"
finish
