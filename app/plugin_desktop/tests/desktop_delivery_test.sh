#!/usr/bin/env bash
# The real program with a real Python plugin: ten renders of its tile reach the bar's page as
# one take, and the page mounts the last HTML (the memory probe's host line names it). The
# plugin is reloaded once the bar is up, so its registration reaches the page as an event. The
# media embed server runs in the program: one of its loopback ports answers an unknown path with
# the bare 404, and the web view's processes hold no copy of that port.
set -uo pipefail
plivor="$1"
fixtures="$2"
home="$(mktemp -d)"
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$home"
# A runtime folder of its own: another test's program must not take this start as a second one.
export HOME="$home" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$home/.plivor/plugins/desk" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
accept_terms "$home/.plivor"
cp "$fixtures/desktop_plugin.py" "$home/.plivor/plugins/desk/plugin.py"
cp "$fixtures/desktop_plugin.json" "$home/.plivor/plugins/desk/plivor.json"

running() { log | grep -q '"desktop host running"'; }
# The bar's mounts only: the plugin's popup mounts in the notifications window too.
desk_mounts() { log | grep 'memory probe host mounted' | grep '\\"pluginId\\":\\"desk\\"' | grep '\\"role\\":\\"bar\\"'; }
mounted() { desk_mounts | grep -q '\\"htmlUnits\\":16'; }

NO_AT_BRIDGE=1 PLIVOR_MEMORY_PROBE=observe "$plivor" >"$home/out" 2>"$home/err" &
pid=$!
pids+=($pid)
if ! wait_for running 900; then
  bad start "plivor did not start"; tail -20 "$home/err"; finish
fi
sleep 3
touch "$home/.plivor/plugins/desk/plivor.json"
if ! wait_for mounted 600; then
  bad last-html "the bar never mounted the plugin's last tile HTML"
  log | grep -i 'memory probe host\|plugin_events\|desktop' | tail -20
elif desk_mounts | grep -v -q '\\"htmlUnits\\":16'; then
  bad last-html "the bar mounted an earlier HTML of the burst"; desk_mounts
else
  ok last-html
fi
bare_404=$'HTTP/1.1 404 Not Found\nContent-Length: 0'
embed_answers() {
  local port
  for port in $(ss -ltnpH 2>/dev/null | grep "pid=$pid," | awk '{print $4}' | sed -n 's/^127\.0\.0\.1://p'); do
    # The MCP server answers /mcp itself; the embed server has nothing there either.
    [[ "$(curl -s -i --max-time 5 "http://127.0.0.1:$port/" | tr -d '\r')" == "$bare_404" ]] &&
      [[ "$(curl -s -i --max-time 5 "http://127.0.0.1:$port/mcp" | tr -d '\r')" == "$bare_404" ]] || continue
    if ss -ltnpH | grep ":$port " | grep -q 'WebKit'; then
      echo "the web view's processes hold the embed server's port"; ss -ltnpH | grep ":$port "; return 1
    fi
    return 0
  done
  return 1
}
if embed_answers; then
  ok embed-server
else
  bad embed-server "no media embed server answers on the program's loopback ports, or the web view holds its port"
  log | grep -i 'embed\|remote media' | tail -5
fi
orderly_exit "$pid" "$home/err"
finish
