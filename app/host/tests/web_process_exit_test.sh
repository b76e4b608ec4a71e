#!/usr/bin/env bash
# The real program under openbox with two real SDK plugins: one redraws a tile of 120,000
# elements every 1.5 s, the other a ticking counter every 0.4 s. The bar keeps repainting: each
# screenshot of it, 1.5 s apart, differs from the one before, and with software rendering the web
# process has handed the GL driver's code back meanwhile. At SIGTERM the program exits 0 and no
# web engine process it started is still running once it has gone.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash web_process_exit_test.sh <plivor> <fixtures>
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1
mkdir -p "$HOME/.plivor/plugins" "$XDG_RUNTIME_DIR"
accept_terms "$HOME/.plivor"
chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$fixtures/heavy" "$fixtures/clock" "$HOME/.plivor/plugins/"
# The web engine's processes among the program's children ("pid comm" of each running one).
web_children() {  # parent pid
  ps -eo pid=,ppid=,stat=,comm= | awk -v p="$1" '$2 == p && $3 !~ /^Z/ && $4 ~ /^WebKit/ {print $1}'
}
still_running() {  # pids
  for p in "$@"; do
    ps -o stat=,comm= -p "$p" 2>/dev/null | awk '$1 !~ /^Z/ && $2 ~ /^WebKit/' | grep -q . && echo "$p"
  done
}
bar_shot() {  # file: the bottom strip of the screen, where the bar docks
  import -window root -crop 1920x120+0+960 "$1" 2>/dev/null
}

start_openbox
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 100 || bad openbox-ready "no window manager after 10 s"
"$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'log | grep -q "\"message\":\"plugin running\"" && [[ $(log | grep -c "\"message\":\"plugin running\"") -ge 2 ]]' 900 ||
  bad plugins-running "$(tail -3 "$root/plivor.out")"
wait_for '[[ -n "$(web_children "$app")" ]]' 300 || bad web-process "none started"
sleep 5  # both tiles drawn, and the heavy one redrawn a few times

frozen=0
for i in $(seq 0 10); do
  bar_shot "$root/shot-$i.png"
  if [[ $i -gt 0 ]] && cmp -s <(convert "$root/shot-$((i - 1)).png" rgb:-) <(convert "$root/shot-$i.png" rgb:-); then
    frozen=$((frozen + 1))
  fi
  sleep 1.5
done
[[ $frozen -eq 0 ]] && ok bar-repaints || bad bar-repaints "$frozen of 10 samples showed no change (kept in $root with KEEP=1)"

# The GL driver's file pages still resident in a process, in KiB: its read-only mappings'
# resident pages less those the process wrote.
driver_kib() {  # pid
  awk '/^[0-9a-f]+-[0-9a-f]+ / {n = split($6, part, "/"); f = part[n];
         on = substr($2, 2, 1) != "w" && (f ~ /^libLLVM/ || f ~ /^libgallium/ || ($6 ~ /\/dri\// && f ~ /\.so$/))}
       on && /^Rss:/ {kib += $2} on && /^Anonymous:/ {kib -= $2} END {print kib + 0}' "/proc/$1/smaps"
}
# Drawn in software (no render device here), the bar repainted above with the driver's code
# handed back: its web process let it go once the pages had settled.
if ! ls /dev/dri/renderD* >/dev/null 2>&1; then
  held=0
  for p in $(web_children "$app"); do
    [[ "$(cat /proc/$p/comm)" == WebKitWebProces ]] && held=$((held + $(driver_kib "$p")))
  done
  [[ $held -eq 0 ]] && ok gl-driver-released || bad gl-driver-released "$held KiB of the GL driver's code still resident"
fi

web=$(web_children "$app")
kill -TERM "$app"
wait "$app"
code=$?
[[ $code -eq 0 ]] && ok orderly-exit || bad orderly-exit "exit $code: $(tail -5 "$root/plivor.out")"
left=$(still_running $web)
[[ -z "$left" ]] && ok no-web-process-left || bad no-web-process-left "still running: $(ps -o pid=,comm= -p "$(echo $left | tr ' ' ,)")"
echo "failures: $fails"
[[ $fails -eq 0 ]]
