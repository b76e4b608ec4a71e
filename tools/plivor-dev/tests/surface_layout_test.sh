#!/usr/bin/env bash
# plivor-dev surface-layout as a reviewer runs it: the worked examples of the flyout, menu,
# tooltip and notification placements, and the validation texts with their order.
set -u
dev="$1"
fails=0
check() {  # name expected-output expected-code command...
  local name="$1" want="$2" want_code="$3"
  shift 3
  local got code
  got=$("$@" 2>&1)
  code=$?
  if [[ "$got" == "$want" && $code -eq $want_code ]]; then echo "ok $name"; else echo "FAIL $name: [$got] exit $code"; fails=$((fails + 1)); fi
}
work='"workArea":[0,0,1920,1040]'
check flyout '{"x":12,"y":740,"width":450,"height":300,"pointerX":108,"direction":"up"}' 0 \
  "$dev" surface-layout flyout "{\"scale\":1.5,\"edge\":\"bottom\",$work,\"trigger\":[100,1040,40,40],\"measure\":{\"width\":300,\"height\":200,\"inset\":8,\"gap\":6,\"pointerReserve\":10}}"
check menu '{"x":1290,"y":690,"width":510,"height":210}' 0 \
  "$dev" surface-layout menu "{\"scale\":1.25,$work,\"anchor\":[1800,900],\"measure\":{\"width\":200,\"height\":160,\"inset\":4}}"
check menu-right-below '{"x":100,"y":100,"width":510,"height":210}' 0 \
  "$dev" surface-layout menu "{\"scale\":1.25,$work,\"anchor\":[100,100],\"measure\":[0,200,160,4]}"
check tooltip-clamped '{"x":470,"y":1020,"width":100,"height":20,"side":"bottom"}' 0 \
  "$dev" surface-layout tooltip "{\"edge\":\"top\",$work,\"trigger\":[500,1020,40,20],\"measure\":{\"width\":100,\"height\":20,\"inset\":8,\"gap\":8}}"
check notifications '{"x":810,"y":900,"width":1090,"height":120,"popup":{"x":1540,"y":900,"width":360,"height":120},"notice":{"x":810,"y":924,"width":300,"height":40}}' 0 \
  "$dev" surface-layout notifications "{$work,\"dock\":[760,976,400,48],\"popupPosition\":\"bottom-right\",\"measure\":{\"popup\":{\"width\":360,\"height\":120},\"notice\":{\"width\":300,\"height\":40},\"edgeInset\":20,\"gap\":12}}"
check size-before-spacing 'overlay size must be between 1 and 16384 CSS pixels' 1 \
  "$dev" surface-layout flyout "{$work,\"trigger\":[0,0,1,1],\"measure\":{\"width\":16385,\"height\":10,\"inset\":513,\"gap\":0,\"pointerReserve\":0}}"
check spacing 'overlay spacing must not exceed 512 CSS pixels' 1 \
  "$dev" surface-layout flyout "{$work,\"trigger\":[0,0,1,1],\"measure\":{\"width\":16384,\"height\":10,\"inset\":0,\"gap\":513,\"pointerReserve\":0}}"
check menu-inset 'menu inset must not exceed 512 CSS pixels' 1 \
  "$dev" surface-layout menu "{$work,\"anchor\":[0,0],\"measure\":{\"width\":1,\"height\":1,\"inset\":513}}"
check notification-spacing 'notification spacing must not exceed 512 CSS pixels' 1 \
  "$dev" surface-layout notifications "{$work,\"measure\":{\"popup\":null,\"edgeInset\":513,\"gap\":0}}"
check unknown-key '`measure`: unknown field `extra`, expected one of `generation`, `width`, `height`, `inset`' 1 \
  "$dev" surface-layout menu "{$work,\"anchor\":[0,0],\"measure\":{\"width\":1,\"height\":1,\"inset\":1,\"extra\":0}}"
check unknown-kind 'unknown surface `dock`; expected flyout, menu, tooltip or notifications' 1 \
  "$dev" surface-layout dock "{$work}"
echo "failures: $fails"
[[ $fails -eq 0 ]]
