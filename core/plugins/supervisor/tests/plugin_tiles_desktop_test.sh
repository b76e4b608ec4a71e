#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and four Python plugins, each
# drawing its tile as a block of its own colour; installed as kilo, alpha, zulu, broken.
# With an empty pluginOrder the bar shows them in registration order (alpha, broken, kilo, zulu)
# on the first start; a fifth, bravo, installed while it runs comes last, and config.json's
# pluginOrder lists the tiles in that order. Once `broken` gets a syntax error its tile loses its
# block and shows the failed state, and the log says once that it was given up. After each of
# three restarts the bar shows the same order, bravo still last though the scan finds it second.
# Run as: xvfb-run -a bash plugin_tiles_desktop_test.sh <plivor> <fixtures>   (KEEP=1 keeps files)
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
declare -A colour=([kilo]=ffff00 [alpha]=00ff00 [zulu]=0000ff [broken]=ff00ff)
for id in kilo alpha zulu broken; do
  dir="$HOME/.plivor/plugins/$id"
  mkdir -p "$dir"
  cp "$fixtures/colour_plugin.py" "$dir/plugin.py"
  echo "#${colour[$id]}" >"$dir/colour"
  printf '{"id":"%s","name":"%s","version":"1","protocolVersion":1,"runtime":{"exec":null},"command":["python3","plugin.py"],"tiles":[{"id":"main","name":"%s"}]}' \
    "$id" "$id" "$id" >"$dir/plivor.json"
  sleep 0.05
done

bar_window() {
  local w
  for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed 's/.*# //; s/,//g'); do
    xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"bar"' && { echo "$w"; return; }
  done
}
# The bar's pixels: for each plugin the left edge of its colour, "failed" for the left edge of
# the failed state's danger tone (a red none of the blocks has), in screen order.
layout() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  read -r x y w h <<<"$(xwininfo -id "$bar" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')"
  convert "$tmp/shot.png" -crop "${w}x${h}+${x}+${y}" +repage rgb:- 2>/dev/null | python3 -c '
import sys
w = int(sys.argv[1]); data = sys.stdin.buffer.read()
names = {bytes.fromhex(c): n for n, c in (a.split("=") for a in sys.argv[2:])}
left = {}
for i in range(0, len(data) - 2, 3):
    px = data[i:i + 3]; x = (i // 3) % w
    name = names.get(px)
    if name is None and px[0] > 180 and px[1] < 130 and px[2] < 130: name = "failed"
    if name is not None and x < left.get(name, w): left[name] = x
print(" ".join(n for n, _ in sorted(left.items(), key=lambda kv: kv[1])))
' "$w" kilo=ffff00 alpha=00ff00 zulu=0000ff broken=ff00ff bravo=00ffff
}

start_openbox
sleep 0.5
start_plivor() {
  "$plivor" >>"$tmp/plivor.out" 2>&1 &
  app=$!
  pids+=($app)
  bar=
  wait_for 'bar=$(bar_window) && [[ -n "$bar" ]]' 600 || { bad "bar-window-$1" "$(tail -5 "$tmp/plivor.out")"; return 1; }
}
given_up() { log | grep '"plugin given up after repeated failures' | grep -c '"plugin":"broken"'; }

start_plivor 1
seen=
wait_for '[[ "$(layout)" == "alpha broken kilo zulu" ]]' 600
seen=$(layout)
[[ "$seen" == "alpha broken kilo zulu" ]] && ok order-first-start || bad order-first-start "bar shows [$seen]"

# A plugin installed while the bar runs: last on the bar, and last in the order the file keeps.
# Made beside the plugins folder and moved in whole.
mkdir -p "$tmp/bravo"
cp "$fixtures/colour_plugin.py" "$tmp/bravo/plugin.py"
echo "#00ffff" >"$tmp/bravo/colour"
printf '{"id":"bravo","name":"bravo","version":"1","protocolVersion":1,"runtime":{"exec":null},"command":["python3","plugin.py"],"tiles":[{"id":"main","name":"bravo"}]}' \
  >"$tmp/bravo/plivor.json"
mv "$tmp/bravo" "$HOME/.plivor/plugins/bravo"
wait_for '[[ "$(layout)" == "alpha broken kilo zulu bravo" ]]' 300
seen=$(layout)
[[ "$seen" == "alpha broken kilo zulu bravo" ]] && ok hot-added-last || bad hot-added-last "bar shows [$seen]"
listed() { python3 -c 'import json, sys; print(" ".join(k.split(":")[1] for k in json.load(open(sys.argv[1]))["pluginOrder"]))' "$HOME/.plivor/config.json"; }
wait_for '[[ "$(listed)" == "alpha broken kilo zulu bravo" ]]' 50 && ok order-written || bad order-written "pluginOrder lists [$(listed)]"

# A syntax error: the folder change restarts it, five launches fail, it is given up.
printf 'import json\ndef main(:\n    pass\n' >"$HOME/.plivor/plugins/broken/plugin.py"
wait_for '[[ $(given_up) -ge 1 ]]' 900 && ok given-up || bad given-up "$(log | grep broken | tail -5)"
wait_for '[[ "$(layout)" == "alpha failed kilo zulu bravo" ]]' 100
seen=$(layout)
[[ "$seen" == "alpha failed kilo zulu bravo" ]] && ok failed-tile-shown || bad failed-tile-shown "bar shows [$seen]"
[[ $(given_up) -eq 1 ]] && ok one-give-up-line || bad one-give-up-line "$(given_up) lines"
cp "$tmp/shot.png" "$tmp/failed.png"
orderly_exit "$app" "$tmp/plivor.out"

# Three restarts: the same order each time once the broken plugin, failing again, is given up
# again. Before that its tile changes state and the bar lays out again, so a sample taken then
# can miss tiles that are only moving.
for n in 2 3 4; do
  start_plivor "$n" || continue
  wait_for "[[ \$(given_up) -ge $n ]]" 900 || bad "given-up-$n" "$(log | grep broken | tail -3)"
  wait_for '[[ "$(layout)" == "alpha failed kilo zulu bravo" ]]' 600
  seen=$(layout)
  [[ "$seen" == "alpha failed kilo zulu bravo" ]] && ok "order-start-$n" || bad "order-start-$n" "bar shows [$seen]"
  orderly_exit "$app" "$tmp/plivor.out"
done
log | grep -q 'not allowed by ACL' && bad acl "$(log | grep 'not allowed by ACL' | head -2)" || ok no-acl-refusal
echo "$fails failed"
exit $((fails > 0))
