# Shared preamble of the shell tests that start the real program: ok/bad counters, a cleanup
# that kills every started pid and removes the scratch folder (KEEP=1 keeps it), a poll, the
# program's log, a free loopback port, the window manager and the program's orderly exit.
# Source it, then call `clean_on_exit <folder>`; append every started pid to `pids`.
# `wait_tenths` set before sourcing changes the poll's default bound.
testlib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pids=()
fails=0
wait_tenths=${wait_tenths:-300}
scratch=
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [[ -z "$scratch" ]] && return
  [[ -n "${KEEP:-}" ]] && echo "kept $scratch" || rm -rf "$scratch"
}
clean_on_exit() {  # folder
  scratch=$1
  trap cleanup EXIT
}
ok() { echo "ok $1"; }
bad() { echo "FAIL $1: $2"; fails=$((fails + 1)); }
log() { cat "$HOME"/.plivor/logs/plivor.log.* 2>/dev/null; }
wait_for() {  # command [tenths of a second]
  for _ in $(seq 1 "${2:-$wait_tenths}"); do
    eval "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start_openbox() {
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
}
orderly_exit() {  # pid output-file: SIGTERM ends it with status 0
  kill -TERM "$1"
  wait "$1"
  local code=$?
  [[ $code -eq 0 ]] && ok orderly-exit || bad orderly-exit "exit $code: $(tail -5 "$2")"
}
# A fresh user under the scratch folder: a HOME with an empty plugins folder, a private runtime
# folder, no accessibility bus, and the sanitizers' suppressions for the toolkit's own reports.
fresh_user() {  # folder
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/run" NO_AT_BRIDGE=1
  export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$testlib_root/app/lifecycle/tests/ubsan.supp"
  mkdir -p "$HOME/.plivor/plugins" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}
