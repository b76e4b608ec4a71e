#!/usr/bin/env bash
# plivor-dev surface-layout as a reviewer runs it: the worked examples of the flyout, menu,
# tooltip and notification placements, and the validation texts with their order.
set -u
dev="$1"
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
work='"workArea":[0,0,1920,1040]'
expect_run flyout 0 '{"x":12,"y":740,"width":450,"height":300,"pointerX":108,"direction":"up"}' \
  "$dev" surface-layout flyout "{\"scale\":1.5,\"edge\":\"bottom\",$work,\"trigger\":[100,1040,40,40],\"measure\":{\"width\":300,\"height\":200,\"inset\":8,\"gap\":6,\"pointerReserve\":10}}"
expect_run menu 0 '{"x":1290,"y":690,"width":510,"height":210}' \
  "$dev" surface-layout menu "{\"scale\":1.25,$work,\"anchor\":[1800,900],\"measure\":{\"width\":200,\"height\":160,\"inset\":4}}"
expect_run menu-right-below 0 '{"x":100,"y":100,"width":510,"height":210}' \
  "$dev" surface-layout menu "{\"scale\":1.25,$work,\"anchor\":[100,100],\"measure\":[0,200,160,4]}"
expect_run tooltip-clamped 0 '{"x":470,"y":1020,"width":100,"height":20,"side":"bottom"}' \
  "$dev" surface-layout tooltip "{\"edge\":\"top\",$work,\"trigger\":[500,1020,40,20],\"measure\":{\"width\":100,\"height\":20,\"inset\":8,\"gap\":8}}"
expect_run notifications 0 '{"x":810,"y":900,"width":1090,"height":120,"popup":{"x":1540,"y":900,"width":360,"height":120},"notice":{"x":810,"y":924,"width":300,"height":40}}' \
  "$dev" surface-layout notifications "{$work,\"dock\":[760,976,400,48],\"popupPosition\":\"bottom-right\",\"measure\":{\"popup\":{\"width\":360,\"height\":120},\"notice\":{\"width\":300,\"height\":40},\"edgeInset\":20,\"gap\":12}}"
expect_run size-before-spacing 1 'overlay size must be between 1 and 16384 CSS pixels' \
  "$dev" surface-layout flyout "{$work,\"trigger\":[0,0,1,1],\"measure\":{\"width\":16385,\"height\":10,\"inset\":513,\"gap\":0,\"pointerReserve\":0}}"
expect_run spacing 1 'overlay spacing must not exceed 512 CSS pixels' \
  "$dev" surface-layout flyout "{$work,\"trigger\":[0,0,1,1],\"measure\":{\"width\":16384,\"height\":10,\"inset\":0,\"gap\":513,\"pointerReserve\":0}}"
expect_run menu-inset 1 'menu inset must not exceed 512 CSS pixels' \
  "$dev" surface-layout menu "{$work,\"anchor\":[0,0],\"measure\":{\"width\":1,\"height\":1,\"inset\":513}}"
expect_run notification-spacing 1 'notification spacing must not exceed 512 CSS pixels' \
  "$dev" surface-layout notifications "{$work,\"measure\":{\"popup\":null,\"edgeInset\":513,\"gap\":0}}"
expect_run unknown-key 1 '`measure`: unknown field `extra`, expected one of `generation`, `width`, `height`, `inset`' \
  "$dev" surface-layout menu "{$work,\"anchor\":[0,0],\"measure\":{\"width\":1,\"height\":1,\"inset\":1,\"extra\":0}}"
expect_run unknown-kind 1 'unknown surface `dock`; expected flyout, menu, tooltip or notifications' \
  "$dev" surface-layout dock "{$work}"
finish
