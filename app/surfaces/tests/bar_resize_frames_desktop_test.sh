#!/usr/bin/env bash
# A bar that changes its size shows nothing but the bar at its old or its new shape: the real
# program under Xvfb and openbox, a bar sized to its content (centred), one Python plugin whose
# tile takes the size a file gives it. For each change (wider, taller, both) the bar's strip is
# photographed at rest at both sizes, then the tile switches between them every second while
# bar_frames.py takes the strip at 30 Hz: every frame matches one of the two pictures.
# Run as: xvfb_run.sh -s "-screen 0 1920x1080x24" bash bar_resize_frames_desktop_test.sh <plivor> <fixture>
# WIDTH=full|auto (auto) is the bar's width setting; CASES, lines of "name|size|size", the changes;
# COMPOSITED=1 runs a compositing manager (xcompmgr). KEEP=1 keeps the folder with the pictures
# and the worst frame of each change; FRAMES_DIR, a folder for every misdrawn frame.
set -u
plivor=$(realpath "$1")
fixture=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
tmp=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

start_openbox
wait_for wm_running 100 || { bad openbox "no window manager after 10 s"; finish; }
xsetroot -solid "#305070"
if [[ -n "${COMPOSITED:-}" ]]; then
  xcompmgr -n >"$tmp/xcompmgr.out" 2>&1 &
  pids+=($!)
  wait_for 'xwininfo -root -tree | grep -q "\"xcompmgr\""' 100 || bad xcompmgr "not compositing: $(cat "$tmp/xcompmgr.out")"
fi
fresh_user "$tmp"
tile="$HOME/.plivor/plugins/tall/tile.txt"
cp -r "$fixture" "$HOME/.plivor/plugins/tall"
echo "40 20" >"$tile"
printf '{"mcp": {"port": %s}, "layout": {"width": "%s"}}\n' "$(free_port)" "${WIDTH:-auto}" >"$HOME/.plivor/config.json"
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'bar=$(by_role bar)' 600 || { bad bar-window "$(tail -5 "$tmp/plivor.out")"; finish; }
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')

# The bar at rest at a size: its window unchanged over 0.6 s, two pictures of the strip alike.
rests() {  # size
  local a
  echo "$1" >"$tile"
  a=$(frame "$bar") && sleep 0.6 && [[ "$(frame "$bar")" == "$a" ]] || return 1
  [[ -z "${top:-}" ]] && return 0
  python3 "$here/bar_frames.py" grab "$top" $((screen_h - top)) "$tmp/a.raw" && sleep 0.3 &&
    python3 "$here/bar_frames.py" grab "$top" $((screen_h - top)) "$tmp/b.raw" && cmp -s "$tmp/a.raw" "$tmp/b.raw"
}
sleep 2
# name | one size | the other
cases=('wider|40 20|300 20' 'taller|40 20|40 70' 'both|300 20|40 70')
[[ -n "${CASES:-}" ]] && mapfile -t cases <<<"$CASES"
for c in "${cases[@]}"; do
  IFS='|' read -r name one other <<<"$c"
  top=
  wait_for "rests '$other'" 100 || bad "$name-rest" "the bar does not rest at $other"
  read -r _ y1 _ _ <<<"$(frame "$bar")"
  wait_for "rests '$one'" 100 || bad "$name-rest" "the bar does not rest at $one"
  read -r _ y2 _ _ <<<"$(frame "$bar")"
  top=$(( (y1 < y2 ? y1 : y2) - 4 ))
  wait_for "rests '$one'" 100 && mv "$tmp/a.raw" "$tmp/$name-one.raw"
  wait_for "rests '$other'" 100 && mv "$tmp/a.raw" "$tmp/$name-other.raw"
  python3 "$here/bar_frames.py" judge "$top" $((screen_h - top)) 10 64 "$tmp/$name-worst.ppm" \
    "$tmp/$name-one.raw" "$tmp/$name-other.raw" >"$tmp/$name.judged" &
  judge=$!
  pids+=($judge)
  for i in $(seq 1 10); do
    if ((i % 2)); then echo "$one" >"$tile"; else echo "$other" >"$tile"; fi
    sleep 1
  done
  wait "$judge"
  read -r frames misdrawn worst <"$tmp/$name.judged"
  check "$name-frames" '[[ ${frames:-0} -gt 200 && $misdrawn -eq 0 ]]' \
    "$name: $frames frames at 30 Hz, $misdrawn show neither shape (the worst differs by $worst pixels)"
done
orderly_exit "$app" "$tmp/plivor.out"
finish
