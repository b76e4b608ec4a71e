#!/usr/bin/env bash
# The real program under Xvfb and openbox, no compositing manager, a fresh HOME and one Python
# plugin, with the bar at the bottom and then at the top: a right click on the plugin's tile (a
# red block) opens its menu in the overlay, which lies off the bar; on the screen only the menu
# is drawn (the rest of the overlay's frame and its rounded corners show the desktop, not black)
# and the tile stays in view; hovering the menu's entries opens the delete submenu, drawn whole inside the overlay;
# a click on its confirming entry removes the plugin, and the overlay leaves nothing behind.
# Run as: xvfb-run -a bash menu_desktop_test.sh <plivor> <fixtures>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export NO_AT_BRIDGE=1
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$(dirname "$(realpath "$0")")/../../lifecycle/tests/ubsan.supp"
export PLIVOR_LOG="info,plivor::surfaces=debug,plivor::shell=debug"
# The desktop's colour: whatever the overlay does not draw must show it.
desk=305070
shot() { import -window root "$tmp/$1.png" 2>/dev/null; }
geometry_of() {  # window id -> "x y w h viewable"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
# Pixels of a screenshot region: "bbox x0 y0 x1 y1" of those not of the desktop's colour (screen
# coordinates, x1 and y1 exclusive; "bbox none" when there are none), then "outside N": how many
# of them lie outside the boxes given as x0,y0,x1,y1 (none given: 0), then "outbox ..." the
# bounding box of those.
pixels() {  # shot x y w h [box...]
  local name=$1 x=$2 y=$3 w=$4 h=$5
  shift 5
  convert "$tmp/$name.png" -crop "${w}x${h}+${x}+${y}" +repage rgb:- 2>/dev/null | python3 -c '
import sys
x, y, w, h, desk = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), bytes.fromhex(sys.argv[5])
boxes = [tuple(int(v) for v in b.split(",")) for b in sys.argv[6:]]
data = sys.stdin.buffer.read()
x0 = y0 = ox0 = oy0 = None
x1 = y1 = ox1 = oy1 = 0
outside = 0
for j in range(h):
    row = data[j * w * 3:(j + 1) * w * 3]
    for i in range(w):
        if row[i * 3:i * 3 + 3] == desk:
            continue
        sx, sy = x + i, y + j
        x0 = sx if x0 is None else min(x0, sx)
        y0 = sy if y0 is None else min(y0, sy)
        x1, y1 = max(x1, sx + 1), max(y1, sy + 1)
        if boxes and not any(b[0] <= sx < b[2] and b[1] <= sy < b[3] for b in boxes):
            outside += 1
            ox0 = sx if ox0 is None else min(ox0, sx)
            oy0 = sy if oy0 is None else min(oy0, sy)
            ox1, oy1 = max(ox1, sx + 1), max(oy1, sy + 1)
print("bbox none" if x0 is None else "bbox %d %d %d %d" % (x0, y0, x1, y1))
print("outside %d" % outside)
print("outbox none" if ox0 is None else "outbox %d %d %d %d" % (ox0, oy0, ox1, oy1))
' "$x" "$y" "$w" "$h" "$desk" "$@"
}
red_at() { convert "$tmp/$1.png" -crop "1x1+$2+$3" +repage txt:- 2>/dev/null | grep -qi "#FF0000"; }
find_red() {  # shot x y w h -> "x y" of the first red pixel
  convert "$tmp/$1.png" -crop "${4}x${5}+${2}+${3}" +repage txt:- 2>/dev/null |
    grep -m1 -i "#FF0000" | sed 's/:.*//; s/,/ /' | awk -v ox="$2" -v oy="$3" '{print $1 + ox, $2 + oy}'
}
intersects() {  # x y w h x y w h
  [[ $1 -lt $(($5 + $7)) && $5 -lt $(($1 + $3)) && $2 -lt $(($6 + $8)) && $6 -lt $(($2 + $4)) ]]
}

start_openbox
sleep 0.5
xsetroot -solid "#$desk"
screen_w=$(xwininfo -root | awk '/Width:/ {print $2}')
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')

run_edge() {  # bottom | top
  local edge=$1
  export HOME="$tmp/$edge/home" XDG_RUNTIME_DIR="$tmp/$edge/run"
  mkdir -p "$HOME/.plivor/plugins/flyout" "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp "$fixtures/flyout_plugin.py" "$HOME/.plivor/plugins/flyout/plugin.py"
  cp "$fixtures/flyout_plugin.json" "$HOME/.plivor/plugins/flyout/plivor.json"
  echo "{\"mcp\": {\"port\": $(free_port)}, \"layout\": {\"position\": \"$edge\"}}" >"$HOME/.plivor/config.json"
  "$plivor" >"$tmp/$edge.out" 2>&1 &
  local app=$!
  pids+=($app)
  menu_scenario "$edge"
  errors() { log | grep '"level":"ERROR"' | grep -v 'is not built yet'; }
  [[ -n "$(errors)" ]] && bad "$edge-no-errors" "$(errors | head -3)" || ok "$edge-no-errors"
  orderly_exit "$app" "$tmp/$edge.out"
}

menu_scenario() {  # edge
  local edge=$1
  ready() { log | grep '"message":"surface ready"' | grep -c "\"surface\":\"$1\""; }
  for s in bar overlay; do
    wait_for "[[ \$(ready $s) -ge 1 ]]" 600 || bad "$edge-ready-$s" "$(log | grep -i 'surface' | tail -3)"
  done
  local bar overlay
  bar=$(by_role bar plivor)
  overlay=$(by_role overlay "plivor overlay")
  local bx by bw bh
  read -r bx by bw bh _ <<<"$(geometry_of "$bar")"
  local tile=
  wait_for 'shot bar && tile=$(find_red bar $bx $by $bw $bh) && [[ -n "$tile" ]]' 300
  [[ -n "$tile" ]] && ok "$edge-tile-drawn" || { bad "$edge-tile-drawn" "no red pixel in the bar $bx,$by ${bw}x$bh"; return; }
  local tx ty
  read -r tx ty <<<"$tile"
  # The pointer rests near the tile's outer edge, where a menu at the pointer would cover it.
  [[ $edge == top ]] && ty=$((ty + 2)) || ty=$((ty + 20))
  click_at "$tx" "$ty" 3
  shown() {
    local x y w h m
    read -r x y w h m <<<"$(geometry_of "$overlay")"
    [[ "$m" == IsViewable && $x -ge 0 && $y -ge 0 && $((x + w)) -le $screen_w && $((y + h)) -le $screen_h ]]
  }
  local ox oy ow oh menu=
  # Drawn: something of the menu is on the screen inside the overlay's frame, once the frame has
  # stopped changing (its move and its resize reach the server apart).
  drawn() {
    shown || return 1
    local before after
    before=$(geometry_of "$overlay")
    sleep 0.4
    after=$(geometry_of "$overlay")
    [[ "$before" == "$after" ]] || return 1
    read -r ox oy ow oh _ <<<"$after"
    shot menu
    menu=$(pixels menu "$ox" "$oy" "$ow" "$oh" | awk '/^bbox/ && $2 != "none" {print $2, $3, $4, $5}')
    [[ -n "$menu" ]]
  }
  if ! wait_for drawn 100; then
    [[ -n "${KEEP:-}" ]] && { xwininfo -shape -id "$overlay" >"$tmp/$edge-overlay.txt" 2>&1; shot "$edge-undrawn"; }
    bad "$edge-menu-drawn" "$(geometry_of "$overlay") $(log | grep -i 'menu\|overlay' | tail -4)"
    return
  fi
  ok "$edge-menu-drawn"
  intersects "$ox" "$oy" "$ow" "$oh" "$bx" "$by" "$bw" "$bh" &&
    bad "$edge-overlay-off-bar" "overlay $ox,$oy ${ow}x$oh bar $bx,$by ${bw}x$bh" || ok "$edge-overlay-off-bar"
  red_at menu "$tx" "$ty" && ok "$edge-tile-visible" || bad "$edge-tile-visible" "the tile at $tx,$ty is covered"
  local mx0 my0 mx1 my1
  read -r mx0 my0 mx1 my1 <<<"$menu"
  # Only the menu is drawn: it sits inside the frame with the inset around it, it does not fill
  # the room kept for a submenu, and nothing outside it differs from the desktop.
  local margin=$(( mx0 - ox >= 4 && my0 - oy >= 4 && ox + ow - mx1 >= 4 && oy + oh - my1 >= 4 ))
  [[ $margin -eq 1 && $((mx1 - mx0)) -le $((ow * 6 / 10)) ]] && ok "$edge-only-menu-drawn" ||
    bad "$edge-only-menu-drawn" "drawn $menu in the overlay's frame $ox,$oy ${ow}x$oh"
  # Its rounded corners show the desktop, not black: the drawn region follows their curve.
  local corners=0 c cx cy
  for c in "$mx0 $my0" "$((mx1 - 2)) $my0" "$mx0 $((my1 - 2))" "$((mx1 - 2)) $((my1 - 2))"; do
    read -r cx cy <<<"$c"
    [[ "$(pixels menu "$cx" "$cy" 2 2 | head -1)" == "bbox none" ]] && corners=$((corners + 1))
  done
  [[ $corners -eq 4 ]] && ok "$edge-menu-corners-cut" || bad "$edge-menu-corners-cut" "$corners of 4 corners of $menu show the desktop"
  # The pointer walks down the menu's entries until the delete entry opens its submenu.
  local sub= y
  for ((y = my0 + 4; y < my1 - 2; y += 8)); do
    xdotool mousemove $(((mx0 + mx1) / 2)) "$y"
    sleep 0.15
    shot sub
    read -r ox oy ow oh _ <<<"$(geometry_of "$overlay")"
    sub=$(pixels sub "$ox" "$oy" "$ow" "$oh" "$mx0,$my0,$mx1,$my1" | awk '/^outside/ {print $2}')
    [[ ${sub:-0} -gt 0 ]] && break
    sub=
  done
  if [[ -z "$sub" ]]; then
    bad "$edge-submenu-opens" "no submenu beside the menu $menu"
    return
  fi
  ok "$edge-submenu-opens"
  # The submenu: what is drawn beside the menu, whole inside the overlay, off the menu.
  local sx0 sy0 sx1 sy1
  read -r sx0 sy0 sx1 sy1 < <(pixels sub "$ox" "$oy" "$ow" "$oh" "$mx0,$my0,$mx1,$my1" | awk '/^outbox/ {print $2, $3, $4, $5}')
  local width=$((sx1 - sx0)) inside=$(( sx0 >= ox + 4 && sy0 >= oy + 4 && sx1 <= ox + ow - 4 && sy1 <= oy + oh - 4 ))
  # Off the menu: it begins where the menu ends (or ends where it begins) and is wider than a sliver.
  local beside=$(( (sx0 >= mx1 - 1 || sx1 <= mx0 + 1) && width >= 40 ))
  [[ $inside -eq 1 && $beside -eq 1 ]] && ok "$edge-submenu-inside" ||
    bad "$edge-submenu-inside" "submenu $sx0,$sy0..$sx1,$sy1 menu $menu overlay $ox,$oy ${ow}x$oh"
  # Nothing else is drawn: every pixel differing from the desktop is the menu's or the submenu's.
  local stray
  stray=$(pixels sub "$ox" "$oy" "$ow" "$oh" "$mx0,$my0,$mx1,$my1" "$sx0,$sy0,$sx1,$sy1" | awk '/^outside/ {print $2}')
  [[ $stray -eq 0 ]] && ok "$edge-nothing-else-drawn" || bad "$edge-nothing-else-drawn" "$stray stray pixels"
  # A click on the submenu's confirming entry removes the plugin.
  local cx=$(((sx0 + sx1) / 2)) cy=$(((sy0 + sy1) / 2))
  click_at "$cx" "$cy"
  # The click reaches the entry, and its command removes the plugin's folder.
  wait_for "[[ ! -e '$HOME/.plivor/plugins/flyout' ]]" 100 && ok "$edge-click-removes-plugin" ||
    bad "$edge-click-removes-plugin" "clicked $cx,$cy; $(log | grep -i 'remov' | tail -3)"
  # The menu is gone and leaves no black box behind.
  wait_for "shot after && [[ \"\$(pixels after $ox $oy $ow $oh | head -1)\" == 'bbox none' ]]" 50 && ok "$edge-nothing-left" ||
    bad "$edge-nothing-left" "$(pixels after "$ox" "$oy" "$ow" "$oh" | head -1) $(geometry_of "$overlay")"
}

for edge in ${EDGES:-bottom top}; do run_edge "$edge"; done
echo "failures: $fails"
[[ $fails -eq 0 ]]
