#!/usr/bin/env bash
# The real program docks its bar under Xvfb and openbox, in a fresh HOME per case: for each
# edge with `reserve` the bar (WM_WINDOW_ROLE bar) lies flush with that edge, its proxy's strut
# equals the bar's thickness, _NET_WORKAREA leaves that strip out and a maximised xterm stops
# at it; with `float` nothing is reserved and the bar stays at its edge. Seconds later the bar
# has not moved, and exit gives the strip back.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash bar_dock_test.sh <plivor>
set -u
plivor=$(realpath "$1")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$root"
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')

start_openbox
# The window manager must be managing the screen before the first bar asks it for a strut.
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 100 || bad openbox-ready "no window manager after 10 s"
sleep 0.5

for case in "bottom reserve" "top reserve" "bottom float"; do
  read -r edge behavior <<<"$case"
  name="$edge-$behavior"
  # The resize line is a debug line.
  export HOME="$root/$name" XDG_RUNTIME_DIR="$root/$name-run" NO_AT_BRIDGE=1 PLIVOR_LOG="info,plivor::surfaces::bar=debug"
  mkdir -p "$HOME/.plivor" "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
  chmod 700 "$XDG_RUNTIME_DIR"
  printf '{"layout": {"position": "%s", "behavior": "%s"}}\n' "$edge" "$behavior" >"$HOME/.plivor/config.json"
  "$plivor" >"$root/$name.out" 2>&1 &
  app=$!
  pids+=($app)
  # The page's report replaces the bootstrap frame (256 pixels high at scale 1).
  resized() { grep -h '"bar surface resized to content"' "$HOME"/.plivor/logs/plivor.log.* 2>/dev/null | grep -vq 'h: 256 }'; }
  wait_for resized || bad "$name-reported" "$(tail -3 "$root/$name.out")"
  wait_for 'bar=$(client_with WM_WINDOW_ROLE "\"bar\"") && proxy=$(client_with WM_CLASS plivor.AppBarProxy)' 150
  # The settled reservation follows 150 ms after the last report.
  if [[ $behavior == reserve ]]; then
    wait_for '[[ "$(strut "$proxy" | cut -d, -f3,4)" != "0,0" && -n "$(strut "$proxy")" ]]' 150
  else
    sleep 1
  fi
  read -r bx by bw bh <<<"$(frame "$bar")"
  [[ $edge == bottom && $((by + bh)) -eq $screen_h || $edge == top && $by -eq 0 ]] \
    && ok "$name-flush" || bad "$name-flush" "bar $bx $by $bw $bh on a screen $screen_h high"
  s=$(strut "$proxy")
  IFS=, read -r _ _ top bottom _ <<<"${s:-0,0,0,0}"
  area=$(workarea)
  if [[ $behavior == reserve ]]; then
    want=$([[ $edge == top ]] && echo "$bh,0" || echo "0,$bh")
    [[ "$top,$bottom" == "$want" ]] && ok "$name-strut" || bad "$name-strut" "strut $s, bar height $bh"
    want_area=$([[ $edge == top ]] && echo "0,$bh,1920,$((screen_h - bh))" || echo "0,0,1920,$((screen_h - bh))")
    [[ "$area" == "$want_area" ]] && ok "$name-workarea" || bad "$name-workarea" "$area, wanted $want_area"
    xterm -maximized -e sleep 30 &
    term=$!
    pids+=($term)
    wait_for 'client_with WM_CLASS xterm' 150
    sleep 0.5
    read -r tx ty tw th <<<"$(frame "$(client_with WM_CLASS xterm)")"
    [[ $edge == bottom && $((ty + th)) -le $((screen_h - bh)) || $edge == top && $ty -ge $bh ]] \
      && ok "$name-maximized-stops" || bad "$name-maximized-stops" "xterm $tx $ty $tw $th, bar $bh"
    kill "$term" 2>/dev/null
    wait "$term" 2>/dev/null
  else
    [[ "$top,$bottom" == "0,0" ]] && ok "$name-no-strut" || bad "$name-no-strut" "strut $s"
    [[ "$area" == "0,0,1920,$screen_h" ]] && ok "$name-full-workarea" || bad "$name-full-workarea" "$area"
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
