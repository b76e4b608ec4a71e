#!/usr/bin/env bash
# The real program under openbox with a real SDK plugin whose tile changes its width every 20 ms:
# the bar follows the tile (the lines of its drawn region, enabled as debug lines, keep coming:
# its window keeps its size and only the bar inside it changes), yet 30 s of it add no more than
# a few INFO lines to the program log.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash bar_resize_log_test.sh <plivor> <plugin folder>
set -u
plivor=$(realpath "$1")
plugin=$(realpath "$2")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" NO_AT_BRIDGE=1 PLIVOR_LOG="info,plivor::surfaces=debug"
mkdir -p "$HOME/.plivor/plugins" "$XDG_RUNTIME_DIR"
accept_terms "$HOME/.plivor"
chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$plugin" "$HOME/.plivor/plugins/flip"
resizes() { log | grep -c '"message":"drawn region"'; }
infos() { log | grep -c '"level":"INFO"'; }

start_openbox
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 100 || bad openbox-ready "no window manager after 10 s"
"$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
# The flipping is under way once the bar has followed the tile a few times.
wait_for '[[ $(resizes) -ge 6 ]]' 900 || { bad flipping "$(resizes) resizes: $(tail -3 "$root/plivor.out")"; exit 1; }
sleep 2  # the start's own lines are written
resized0=$(resizes)
info0=$(infos)
log >"$root/before.log"
# Twice as many resizes as the INFO lines allowed, so one INFO line per resize cannot pass.
wait_for '[[ $(($(resizes) - resized0)) -ge 6 ]]' 600
resized=$(($(resizes) - resized0))
added=$(($(infos) - info0))
[[ $resized -ge 6 ]] && ok bar-follows-tile || bad bar-follows-tile "$resized resizes in 60 s"
if [[ $added -le 3 ]]; then
  ok few-info-lines
else
  bad few-info-lines "$added INFO lines over $resized resizes: $(log | tail -n +"$(($(wc -l <"$root/before.log") + 1))" |
    grep '"level":"INFO"' | sed 's/.*"message":"\([^"]*\)".*/\1/' | sort | uniq -c | sort -rn | head -5 | tr '\n' ';')"
fi
orderly_exit "$app" "$root/plivor.out"
echo "failures: $fails"
[[ $fails -eq 0 ]]
