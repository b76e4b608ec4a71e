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
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
  [[ -n "${KEEP_TMP:-}" ]] && { echo "kept $home"; return; }
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/.plivor/plugins/desk"
cp "$fixtures/desktop_plugin.py" "$home/.plivor/plugins/desk/plugin.py"
cp "$fixtures/desktop_plugin.json" "$home/.plivor/plugins/desk/plivor.json"

log() { cat "$home"/.plivor/logs/plivor.log.* 2>/dev/null; }
await() {
  local tenths=$(($1 * 10)); shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
running() { log | grep -q '"desktop host running"'; }
# The bar's mounts only: the plugin's popup mounts in the notifications window too.
desk_mounts() { log | grep 'memory probe host mounted' | grep '\\"pluginId\\":\\"desk\\"' | grep '\\"role\\":\\"bar\\"'; }
mounted() { desk_mounts | grep -q '\\"htmlUnits\\":16'; }

HOME="$home" NO_AT_BRIDGE=1 PLIVOR_MEMORY_PROBE=observe "$plivor" >"$home/out" 2>"$home/err" &
pid=$!
if ! await 90 running; then
  echo "FAIL: plivor did not start"; tail -20 "$home/err"; exit 1
fi
sleep 3
touch "$home/.plivor/plugins/desk/plivor.json"
status=0
if ! await 60 mounted; then
  echo "FAIL: the bar never mounted the plugin's last tile HTML"
  log | grep -i 'memory probe host\|plugin_events\|desktop' | tail -20
  status=1
elif desk_mounts | grep -v -q '\\"htmlUnits\\":16'; then
  echo "FAIL: the bar mounted an earlier HTML of the burst"; desk_mounts; status=1
fi
bare_404=$'HTTP/1.1 404 Not Found\nContent-Length: 0'
embed_answers() {
  local port
  for port in $(ss -ltnpH 2>/dev/null | grep "pid=$pid," | awk '{print $4}' | sed -n 's/^127\.0\.0\.1://p'); do
    # The MCP server answers /mcp itself; the embed server has nothing there either.
    [[ "$(curl -s -i --max-time 5 "http://127.0.0.1:$port/" | tr -d '\r')" == "$bare_404" ]] &&
      [[ "$(curl -s -i --max-time 5 "http://127.0.0.1:$port/mcp" | tr -d '\r')" == "$bare_404" ]] || continue
    if ss -ltnpH | grep ":$port " | grep -q 'WebKit'; then
      echo "FAIL: the web view's processes hold the embed server's port"; ss -ltnpH | grep ":$port "; return 1
    fi
    return 0
  done
  return 1
}
if ! embed_answers; then
  echo "FAIL: no media embed server answers on the program's loopback ports"
  log | grep -i 'embed\|remote media' | tail -5
  status=1
fi
kill -TERM "$pid"
wait "$pid"
code=$?
pid=
[[ $code == 0 ]] || { echo "FAIL: plivor exited $code"; tail -20 "$home/err"; status=1; }
[[ $status == 0 ]] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
