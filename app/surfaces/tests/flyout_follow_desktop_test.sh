#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and one Python plugin of two tiles:
# a red block with a green flyout and a yellow block after it. The red tile's flyout is opened
# pinned; then the yellow tile grows (the bar widens and the red tile moves), the red tile grows
# itself, and the yellow tile shrinks back. After each the open flyout stays centred above the red
# tile, without the plugin hearing of it. Once with a bar as wide as its tiles (its window moves
# and resizes) and once with a full-width bar (the tiles move inside a window that stays).
# Run as: xvfb-run -a bash flyout_follow_desktop_test.sh <plivor> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
tmp=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
export PLIVOR_LOG="info,plivor::surfaces=debug"
export PLIVOR_TEST_RECORD="$tmp/record" PLIVOR_TEST_STEP="$tmp/step"
cp -r "$fixtures/follow" "$HOME/.plivor/plugins/follow"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"
geometry_of() {  # window id -> "x y w h map-state"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
# The box "x0 y0 x1 y1" (ends exclusive) of a colour's pixels in a region of a shot; nothing when none.
colour_box() {  # shot rrggbb x y w h
  convert "$tmp/$1.png" -crop "${5}x${6}+${3}+${4}" +repage -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data, (colour, ox, oy, w) = sys.stdin.buffer.read(), sys.argv[1:]
ox, oy, w, want = int(ox), int(oy), int(w), bytes.fromhex(colour)
xs, ys = [], []
for i in range(0, len(data) - 2, 3):
    if data[i:i + 3] == want:
        xs.append(i // 3 % w); ys.append(i // 3 // w)
if xs: print(min(xs) + ox, min(ys) + oy, max(xs) + ox + 1, max(ys) + oy + 1)' "$2" "$3" "$4" "$5"
}
# Mapped on the screen and still for 0.4 s.
settled() {
  local before
  read -r _ _ _ _ m <<<"$(geometry_of "$overlay")"
  [[ "$m" == IsViewable ]] || return 1
  before=$(geometry_of "$overlay")
  sleep 0.4
  [[ "$(geometry_of "$overlay")" == "$before" ]]
}
# The tiles at the widths asked for ("main side"), and the flyout (its green content drawn) centred
# over the red one, within a pixel, above the bar.
placed() {  # widths
  local main side
  read -r main side <<<"$1"
  settled || return 1
  shot now
  read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
  read -r rx0 ry0 rx1 _ <<<"$(colour_box now ff0000 "$bx" "$by" "$bw" "$bh")"
  read -r yx0 _ yx1 _ <<<"$(colour_box now ffff00 "$bx" "$by" "$bw" "$bh")"
  read -r ox oy ow oh _ <<<"$(geometry_of "$overlay")"
  green=$(colour_box now 00ff00 "$ox" "$oy" "$ow" "$oh")
  [[ -n "${rx0:-}" && -n "${yx0:-}" && -n "$green" ]] || return 1
  [[ $((rx1 - rx0)) -eq $main && $((yx1 - yx0)) -eq $side ]] || return 1
  off=$(((2 * ox + ow) - (rx0 + rx1)))
  [[ $off -ge -2 && $off -le 2 && $((oy + oh)) -le $ry0 ]]
}
# What the plugin heard, its health pings left out.
heard() { grep -vc '"method":"ping"' "$PLIVOR_TEST_RECORD"; }

start_openbox
sleep 0.5
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)
ready() { log | grep '"message":"surface ready"' | grep -c "\"surface\":\"$1\""; }
for s in bar overlay; do
  wait_for "[[ \$(ready $s) -ge 1 ]]" 600 && ok "ready-$s" || bad "ready-$s" "$(tail -5 "$tmp/plivor.out")"
done
bar=$(by_role bar plivor)
overlay=$(by_role overlay "plivor overlay")

follow() {  # the run's name
  local run=$1 widths
  echo "24 24" >"$PLIVOR_TEST_STEP"
  wait_for 'shot tiles && read -r bx by bw bh _ <<<"$(geometry_of "$bar")" && red=$(colour_box tiles ff0000 $bx $by $bw $bh) &&
    read -r rx0 ry0 rx1 ry1 <<<"$red" && [[ $((rx1 - rx0)) -eq 24 ]]' 300 || { bad "$run-tile" "no red tile in the bar"; return; }
  click_at $(((rx0 + rx1) / 2)) $(((ry0 + ry1) / 2))
  wait_for 'placed "24 24"' 50 && ok "$run-opened-over-tile" || { shot "$run-opened"; bad "$run-opened-over-tile" "red $rx0..$rx1 overlay $(geometry_of "$overlay")"; return; }
  local before
  before=$(heard)
  for widths in "24 324" "124 324" "124 24"; do
    echo "$widths" >"$PLIVOR_TEST_STEP"
    if wait_for "placed '$widths'" 50; then
      ok "$run-follows-${widths/ /-}"
      cp "$tmp/now.png" "$tmp/$run-${widths/ /-}.png"
    else
      shot "$run-${widths/ /-}"
      bad "$run-follows-${widths/ /-}" "red $rx0..$rx1 yellow $yx0..$yx1 overlay $(geometry_of "$overlay")"
    fi
  done
  [[ $(heard) -eq $before ]] && ok "$run-plugin-not-asked" || bad "$run-plugin-not-asked" "$(grep -v "\"method\":\"ping\"" "$PLIVOR_TEST_RECORD" | tail -n +$((before + 1)) | head -3)"
  xdotool key Escape
  wait_for '! settled' 50
}

follow auto
node "$here/../../../shell/e2e/mcp-call.mjs" "$port" settings_set '{"path": "layout.width", "value": "full"}' >/dev/null
screen_w=$(xwininfo -root | awk '/Width:/ {print $2}')
wait_for '[[ $(geometry_of "$bar" | cut -d" " -f3) -eq $screen_w ]]' 100 && ok full-width-bar || bad full-width-bar "$(geometry_of "$bar")"
follow full

errors() { log | grep '"level":"ERROR"' | grep -v 'is not built yet'; }
[[ -n "$(errors)" ]] && bad no-errors "$(errors | head -3)" || ok no-errors
orderly_exit "$app" "$tmp/plivor.out"
finish
