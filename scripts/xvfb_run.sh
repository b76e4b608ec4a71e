#!/usr/bin/env bash
# Runs a command inside a virtual X server of its own, as `xvfb-run -a` does, except that the
# server picks its display number itself (-displayfd). Two `xvfb-run -a` started together can both
# find the same number free: one server fails, its command runs on the other's server and loses
# it when that test ends. The server does not reset when its last client leaves: a connection
# made during a reset fails, and a test that closes its display and opens another would lose it.
# Exits with the command's status.
#   xvfb_run.sh [-s "<server arguments>"] <command> [<argument>...]
set -u
server_args=(-screen 0 1920x1080x24)
if [[ "${1:-}" == "-s" ]]; then
  read -r -a server_args <<<"$2"
  shift 2
fi
dir=$(mktemp -d)
server=
cleanup() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -noreset "${server_args[@]}" 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
number=
# The server writes its number once it accepts connections; a server that cannot start closes
# the pipe without one.
read -r -t 30 number <"$dir/display"
if [[ ! "$number" =~ ^[0-9]+$ ]]; then
  echo "xvfb_run: the virtual X server did not start" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
