# Shared preamble of the shell tests: ok/bad counters and the checks that count with them, the end
# of a program's output, a cleanup that kills every started pid and removes the scratch folder
# (KEEP=1 keeps it), a poll, the program's log, a free loopback port, the window manager, windows
# and screenshots, the processes of a test's mark and the program's orderly exit.
# Source it, then call `clean_on_exit <folder>`; append every started pid to `pids`, and give
# other steps of the cleanup to `at_exit`. End with `finish`.
# `wait_tenths` set before sourcing changes the poll's default bound.
testlib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pids=()
exit_steps=()
fails=0
wait_tenths=${wait_tenths:-300}
scratch=
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for step in "${exit_steps[@]}"; do eval "$step"; done
  [[ -z "$scratch" ]] && return
  [[ -n "${KEEP:-}" ]] && echo "kept $scratch" || rm -rf "$scratch"
}
clean_on_exit() {  # folder
  scratch=$1
  trap cleanup EXIT
}
at_exit() { exit_steps+=("$1"); }  # command: run by the cleanup, after the pids are gone
ok() { echo "ok $1"; }
bad() { echo "FAIL $1: $2"; fails=$((fails + 1)); }
# What a program's output file ends with, or the head of a sanitizer's report or a terminate
# when one stopped it: a report's last lines are only its outermost frames.
output_end() {  # file [lines]
  local report='ERROR: [A-Za-z]*Sanitizer\|runtime error:\|terminate called'
  if grep -q "$report" "$1"; then grep -m1 -A40 "$report" "$1"; else tail -"${2:-3}" "$1"; fi
}
finish() {  # the summary line; the status says whether anything failed
  echo "failures: $fails"
  exit $((fails > 0))
}
expect_eq() {  # name got want
  [[ "$2" == "$3" ]] && ok "$1" || bad "$1" "$(printf 'got\n%s\nwant\n%s' "$2" "$3")"
}
expect_run() {  # name exit-code output command...: its stdout and stderr together
  local name=$1 want_code=$2 want=$3 got code
  shift 3
  got=$("$@" 2>&1)
  code=$?
  [[ $code -eq $want_code && "$got" == "$want" ]] && ok "$name" || bad "$name" "exit $code, output [$got]"
}
check() {  # name condition [detail]: the condition, evaluated once
  if eval "$2"; then ok "$1"; else bad "$1" "${3:-$2}"; fi
}
check_soon() {  # name condition: the condition within the poll's bound
  if wait_for "$2"; then ok "$1"; else bad "$1" "$2"; fi
}
log() { cat "$HOME"/.plivor/logs/plivor.log.* 2>/dev/null; }
wait_for() {  # command [tenths of a second]
  for _ in $(seq 1 "${2:-$wait_tenths}"); do
    eval "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# A port below the kernel's range for outgoing connections: a port the kernel hands out can be
# taken by any test's client socket before the program binds it.
free_port() {
  python3 - <<'PY'
import random, socket
try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except (OSError, ValueError, IndexError):
    low = 32768
for port in random.sample(range(10000, max(10001, low)), 200):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
else:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
PY
}
# The window manager, once the display answers. An openbox that could not open the display, or
# quit before it took over, is started again: a display number that a just-ended test's server
# still held can refuse the first clients of the next server.
start_openbox() {
  local try wm
  wait_for 'xprop -root' 100
  for try in 1 2 3; do
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    pids+=($wm)
    wait_for "wm_running || ! kill -0 $wm" 100
    kill -0 "$wm" 2>/dev/null && return 0
  done
  return 1
}
# The window manager's check window, or xprop's "not found" while none runs.
wm_check() { xprop -root _NET_SUPPORTING_WM_CHECK | sed 's/.*# //'; }
wm_running() { [[ -n "$(wm_check)" && "$(wm_check)" != *"not found"* ]]; }
# The X state the docking tests read: the root's work area "x,y,w,h", the first managed client
# whose property matches, a window's "x y w h" on screen, and a window's strut values.
workarea() { xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4 | tr -d ' '; }
client_with() {  # property pattern
  for w in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //; s/,//g'); do
    xprop -id "$w" "$1" 2>/dev/null | grep -q "$2" && { echo "$w"; return 0; }
  done
  return 1
}
# A screenshot of the whole screen, kept as <name>.png in the scratch folder, and the first pixel
# of a colour in a region of one, as "x y" on the screen.
shot() { import -window root "$scratch/$1.png" 2>/dev/null; }
find_colour() {  # shot colour x y w h
  convert "$scratch/$1.png" -crop "${5}x${6}+${3}+${4}" +repage txt:- 2>/dev/null |
    grep -m1 -i "$2" | sed 's/:.*//; s/,/ /' | awk -v ox="$3" -v oy="$4" '{print $1 + ox, $2 + oy}'
}
# A loopback https stand-in (app/http_util/tests/https_standin.py) serving <folder>/site, its port
# in standin_port. Its CA joins the system's bundle for a program started as
# `"${trusting_standin[@]}" program...` (the program's pid stays $!), in a mount namespace of its
# own, where one can be made (can_trust_standin).
start_standin() {  # folder
  coproc STANDIN { python3 "$testlib_root/app/http_util/tests/https_standin.py" --dir "$1"; }
  pids+=($STANDIN_PID)
  read -r -t 30 _ standin_port <&"${STANDIN[0]}"
  cat /etc/ssl/certs/ca-certificates.crt "$1/ca.pem" >"$1/bundle.pem"
  trusting_standin=(unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$1/bundle.pem")
}
can_trust_standin() { unshare -m true 2>/dev/null; }
# The managed window of a WM_WINDOW_ROLE, or, while it is unmapped and so not in the client list,
# the toplevel of that title when one is given; fails when there is none.
by_role() {  # role [title]
  local w
  for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed 's/.*# //; s/,//g'); do
    xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q "\"$1\"" && { echo "$w"; return 0; }
  done
  [[ -n "${2:-}" ]] || return 1
  w=$(xwininfo -root -tree | grep -F "\"$2\"" | awk '{print $1}' | head -1)
  [[ -n "$w" ]] && echo "$w"
}
frame() { xwininfo -id "$1" | awk '/Absolute upper-left Y/ {y=$4} /Height:/ {h=$2} /Absolute upper-left X/ {x=$4} /Width:/ {w=$2} END {print x, y, w, h}'; }
# Where a window is drawn, "x y w h" on the screen: its bounding shape's extents (the whole
# window where it has no shape). The bar's window spans the work area and may be taller than the
# bar: without a compositing manager its shape is the bar's rows, with one the whole window.
drawn_of() {
  local x y sw sh sx sy
  read -r x y _ _ <<<"$(frame "$1")"
  read -r sw sh sx sy <<<"$(xwininfo -shape -id "$1" | sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-*[0-9]*\)+\(-*[0-9]*\).*/\1 \2 \3 \4/p')"
  [[ -n "${sw:-}" ]] || return 1
  echo $((x + sx)) $((y + sy)) "$sw" "$sh"
}
strut() { xprop -id "$1" _NET_WM_STRUT_PARTIAL 2>/dev/null | sed -n 's/.*= //p' | tr -d ' '; }
# A click where a window takes it: the pointer moves there, and the click waits (up to 5 s) until
# the pointer is over a window rather than the root, since a bar's input region follows the
# pointer and may lag behind it on a loaded machine.
click_at() {  # x y [button]
  local root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  xdotool mousemove "$1" "$2"
  wait_for '[[ "$(xdotool getmouselocation --shell | sed -n "s/^WINDOW=//p")" != "$((root))" ]]' 50
  sleep 0.2
  xdotool click "${3:-1}"
}
orderly_exit() {  # pid output-file: SIGTERM ends it with status 0
  kill -TERM "$1"
  wait "$1"
  local code=$?
  [[ $code -eq 0 ]] && ok orderly-exit || bad orderly-exit "exit $code: $(output_end "$2" 5)"
}
# How many live processes (no zombies) have PLIVOR_TEST_RUN=<mark> in their environment.
marked() {  # mark
  local n=0 env stat state
  for env in $(grep -lzxs -- "PLIVOR_TEST_RUN=$1" /proc/[0-9]*/environ); do
    stat="$(cat "${env%/environ}/stat" 2>/dev/null)"
    state="${stat##*) }"; state="${state%% *}"
    [[ -n "$stat" && "$state" != Z && "$state" != X ]] && n=$((n + 1))
  done
  echo "$n"
}
# The resident memory in MB of the live processes that have PLIVOR_TEST_RUN=<mark> in their
# environment: a program with the page processes it started.
marked_rss() {  # mark
  local kb=0 env r
  for env in $(grep -lzxs -- "PLIVOR_TEST_RUN=$1" /proc/[0-9]*/environ); do
    r=$(awk '/^VmRSS:/ {print $2}' "${env%/environ}/status" 2>/dev/null)
    kb=$((kb + ${r:-0}))
  done
  echo $((kb / 1024))
}
# plivor-dev plugin-run names the data folder it made under /tmp in its output: removes those
# the given outputs name (KEEP=1 keeps them).
remove_run_data() {  # output-file...
  local out d
  [[ -n "${KEEP:-}" ]] && return
  for out in "$@"; do
    d="$(sed -n 's/^data folder //p' "$out" 2>/dev/null)"
    [[ -n "$d" && "$d" == /tmp/plivor-plugin-run-* ]] && rm -rf "$d"
  done
}
# A fresh user under the scratch folder: a HOME with an empty plugins folder, a private runtime
# folder, no accessibility bus, and the sanitizers' suppressions for the toolkit's own reports.
fresh_user() {  # folder
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/run" NO_AT_BRIDGE=1
  export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$testlib_root/app/lifecycle/tests/ubsan.supp"
  mkdir -p "$HOME/.plivor/plugins" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
}
# Terms accepted ahead of any version, so that a start shows the bar's tiles, not the notice.
accept_terms() {  # data folder
  mkdir -p "$1"
  echo '{"schema": 1, "termsVersion": "9999-12-31", "acceptedAt": 0}' >"$1/legal.json"
}
# The panel stand-in (sni_probe) as a coprocess, and `ask <command>`, which prints its answer's
# lines. Not from a subshell: the coprocess's descriptors belong to the script.
start_panel_probe() {  # sni_probe binary
  coproc PROBE { "$1"; }
  pids+=($PROBE_PID)
}
ask() {  # command: the answer's lines
  echo "$1" >&"${PROBE[1]}"
  local line
  while IFS= read -r -t 30 line <&"${PROBE[0]}"; do
    [[ "$line" == "." ]] && return 0
    echo "$line"
  done
}
