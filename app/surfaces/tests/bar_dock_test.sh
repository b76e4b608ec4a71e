#!/usr/bin/env bash
# The real program docks its bar under Xvfb and openbox, in a fresh HOME per case: for each
# edge with `reserve` the bar (WM_WINDOW_ROLE bar) lies flush with that edge, its dock drawn the
# margin away from it, its proxy's strut equals the bar's thickness with the margin,
# _NET_WORKAREA leaves that strip out and a maximised xterm stops at it; a new margin moves the
# dock and the strut at once; with `float` nothing is reserved and the bar stays at its edge. Seconds later the bar
# has not moved, and exit gives the strip back.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash bar_dock_test.sh <plivor>
set -u
plivor=$(realpath "$1")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')

start_openbox
# The desktop's colour: what the bar does not draw (the margin, its rounded corners) shows it.
desk=305070
xsetroot -solid "#$desk"
desk_at() {  # x y: the 2x2 pixels there on a fresh screenshot are the desktop's colour
  local px
  px=$(import -window root png:- 2>/dev/null | convert - -crop "2x2+$1+$2" +repage txt:- 2>/dev/null | grep -v '^#')
  [[ -n "$px" ]] && ! grep -vqi "#$desk" <<<"$px"
}
# The window manager must be managing the screen before the first bar asks it for a strut.
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 100 || bad openbox-ready "no window manager after 10 s"
sleep 0.5

# The bar's drawn region (its X bounding shape, cut to the dock where no compositing manager
# runs) as "top bottom" within the window.
drawn_rows() { xwininfo -shape -id "$1" | sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-*[0-9]*\)+\(-*[0-9]*\).*/\4 \2/p' | awk '{print $1, $1 + $2}'; }
# The dock lies the margin away from the edge, and the reservation holds dock and margin; the
# window's one row beyond the dock's far side is left undrawn (the page's frame marker).
dock_at_margin() {  # bar edge margin
  local top bottom h
  read -r top bottom <<<"$(drawn_rows "$1")"
  h=$(frame "$1" | cut -d' ' -f4)
  [[ $2 == bottom && $bottom -eq $((h - $3)) && $top -eq 1 || $2 == top && $top -eq $3 && $bottom -eq $((h - 1)) ]]
}
for case in "bottom reserve 10" "top reserve 30" "bottom float 0"; do
  read -r edge behavior margin <<<"$case"
  name="$edge-$behavior-$margin"
  # The resize line is a debug line.
  export HOME="$root/$name" XDG_RUNTIME_DIR="$root/$name-run" NO_AT_BRIDGE=1 PLIVOR_LOG="info,plivor::surfaces::bar=debug"
  mkdir -p "$HOME/.plivor" "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf '{"layout": {"position": "%s", "behavior": "%s", "margin": %s}}\n' "$edge" "$behavior" "$margin" >"$HOME/.plivor/config.json"
  "$plivor" >"$root/$name.out" 2>&1 &
  app=$!
  pids+=($app)
  # The page's report replaces the bootstrap frame (256 pixels high at scale 1).
  resized() { grep -h '"bar surface resized to content"' "$HOME"/.plivor/logs/plivor.log.* 2>/dev/null | grep -vq 'h: 256 }'; }
  wait_for resized || bad "$name-reported" "$(tail -3 "$root/$name.out")"
  wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"") && proxy=$(client_with WM_CLASS plivor.ScreenReservation)' 150
  # The settled reservation follows 150 ms after the last report.
  if [[ $behavior == reserve ]]; then
    wait_for '[[ "$(strut "$proxy" | cut -d, -f3,4)" != "0,0" && -n "$(strut "$proxy")" ]]' 150
  else
    sleep 1
  fi
  read -r bx by bw bh <<<"$(frame "$bar")"
  rh=$((bh - 1))  # what the reservation holds: the window without its marker row
  [[ $edge == bottom && $((by + bh)) -eq $screen_h || $edge == top && $by -eq 0 ]] \
    && ok "$name-flush" || bad "$name-flush" "bar $bx $by $bw $bh on a screen $screen_h high"
  wait_for 'dock_at_margin "$bar" $edge $margin' 50 && ok "$name-dock-at-margin" \
    || bad "$name-dock-at-margin" "drawn rows $(drawn_rows "$bar") of a bar $bh high"
  # The dock's outer corner on the screen edge's side is rounded: it shows the desktop.
  corner_y=$([[ $edge == top ]] && echo $((by + margin)) || echo $((by + bh - margin - 2)))
  # The window's shape follows its drawing; on a busy machine it may come a moment later.
  wait_for 'desk_at "$bx" "$corner_y"' 50 && ok "$name-corner-cut" || bad "$name-corner-cut" "corner at $bx,$corner_y: $(import -window root png:- 2>/dev/null | convert - -crop "2x2+$bx+$corner_y" +repage txt:- 2>/dev/null | tail -1)"
  if [[ $margin -gt 0 ]]; then
    gap_y=$([[ $edge == top ]] && echo $((by + margin / 2 - 1)) || echo $((by + bh - margin / 2 - 1)))
    wait_for 'desk_at $((bx + bw / 2)) "$gap_y"' 50 && ok "$name-gap-shows-desktop" || bad "$name-gap-shows-desktop" "at $((bx + bw / 2)),$gap_y"
  fi
  s=$(strut "$proxy")
  IFS=, read -r _ _ top bottom _ <<<"${s:-0,0,0,0}"
  area=$(workarea)
  if [[ $behavior == reserve ]]; then
    want=$([[ $edge == top ]] && echo "$rh,0" || echo "0,$rh")
    [[ "$top,$bottom" == "$want" ]] && ok "$name-strut" || bad "$name-strut" "strut $s, bar window height $bh"
    want_area=$([[ $edge == top ]] && echo "0,$rh,1920,$((screen_h - rh))" || echo "0,0,1920,$((screen_h - rh))")
    [[ "$area" == "$want_area" ]] && ok "$name-workarea" || bad "$name-workarea" "$area, wanted $want_area"
    xterm -maximized -e sleep 30 &
    term=$!
    pids+=($term)
    wait_for 'client_with WM_CLASS xterm' 150
    sleep 0.5
    read -r tx ty tw th <<<"$(frame "$(client_with WM_CLASS xterm)")"
    [[ $edge == bottom && $((ty + th)) -le $((screen_h - rh)) || $edge == top && $ty -ge $rh ]] \
      && ok "$name-maximized-stops" || bad "$name-maximized-stops" "xterm $tx $ty $tw $th, reserved $rh"
    kill "$term" 2>/dev/null
    wait "$term" 2>/dev/null
  else
    [[ "$top,$bottom" == "0,0" ]] && ok "$name-no-strut" || bad "$name-no-strut" "strut $s"
    [[ "$area" == "0,0,1920,$screen_h" ]] && ok "$name-full-workarea" || bad "$name-full-workarea" "$area"
  fi
  # A new margin moves the dock and its reservation at once.
  if [[ $name == bottom-reserve-10 ]]; then
    printf '{"layout": {"position": "%s", "behavior": "%s", "margin": 30}}\n' "$edge" "$behavior" >"$HOME/.plivor/config.json"
    wait_for '[[ "$(strut "$proxy" | cut -d, -f4)" -eq $((rh + 20)) ]]' 100 && ok "$name-live-margin-reserved" \
      || bad "$name-live-margin-reserved" "strut $(strut "$proxy") for $rh reserved at margin 10"
    read -r bx by bw bh <<<"$(frame "$bar")"
    [[ $((by + bh)) -eq $screen_h ]] && ok "$name-live-margin-flush" || bad "$name-live-margin-flush" "bar $bx $by $bw $bh"
    wait_for 'dock_at_margin "$bar" $edge 30' 50 && ok "$name-live-margin-dock" \
      || bad "$name-live-margin-dock" "drawn rows $(drawn_rows "$bar") of a bar $bh high"
  fi
  before=$(frame "$bar")
  sleep 2
  [[ "$(frame "$bar")" == "$before" ]] && ok "$name-stays" || bad "$name-stays" "$before, then $(frame "$bar")"
  [[ -n "${KEEP:-}" ]] && import -window root "$root/$name.png" 2>/dev/null
  kill -TERM "$app"
  wait "$app"
  code=$?
  [[ $code -eq 0 ]] && ok "$name-exit" || bad "$name-exit" "exit $code: $(tail -3 "$root/$name.out")"
  wait_for '[[ "$(workarea)" == "0,0,1920,$screen_h" ]]' 30 && ok "$name-strip-given-back" \
    || bad "$name-strip-given-back" "$(workarea)"
done
echo "failures: $fails"
[[ $fails -eq 0 ]]
