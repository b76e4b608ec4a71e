#!/usr/bin/env bash
# The real program under Xvfb and openbox, with a fresh HOME, PulseAudio on a null sink and a
# Python plugin written with the SDK that shows a managed popup with a sound. The notifications
# window maps in the bottom-right corner, clear of the bar, drawn only where its card is (its
# rounded corners show the desktop), the plugin hears "shown", the sound plays
# on the null sink, a click on the popup's own block reaches the plugin as its action and a click
# on the close button as "dismissed"; the plugin's second popup leaves by itself after its time
# ("expired"), and the window unmaps each time nothing is left to show. A popup whose content
# asks for the whole screen's height stays a card in the corner, the rest of the screen left to
# the desktop, its content 40% of the work area the bar's strip leaves (also after the strip is
# dropped and taken again), and moves to another corner chosen while it shows. A second start hears of an
# update from a loopback feed: the stack shows its card, whose Details opens the settings
# window's updates page and whose dismissal unmaps the window.
# Run as: xvfb-run -a bash popup_desktop_test.sh <plivor> <fixture plugin folder>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
fixture=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
export PLIVOR_LOG="info,plivor::surfaces=debug,plivor::desktop=debug,plivor::shell=debug"
cp -r "$fixture" "$HOME/.plivor/plugins/popper"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"
record="$HOME/.plivor/data/popper/record.jsonl"
geometry_of() {  # window id -> "x y w h map-state"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State:/ {m=$3} END {print x, y, w, h, m}'
}
# A line of the plugin's record: kind and a python test on the payload `p`.
recorded() { python3 - "$record" "$1" "$2" <<'EOF'
import json, sys
path, kind, test = sys.argv[1:]
try:
    lines = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
except OSError:
    sys.exit(1)
sys.exit(0 if any(e["kind"] == kind and eval(test, {"p": e["payload"]}) for e in lines) else 1)
EOF
}
popup_event() { recorded popup "p.get('popupId') == '$1' and p.get('state') == '$2' and p.get('reason') == 'surface'"; }
shown() { read -r _ _ _ _ m <<<"$(geometry_of "$notifications")"; [[ "$m" == IsViewable ]]; }

# PulseAudio with one null sink, as on a desktop without a sound card.
export PULSE_RUNTIME_PATH="$tmp/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --load="module-native-protocol-unix auth-anonymous=1" --load="module-null-sink sink_name=plivor_null" \
  >"$tmp/pulse.out" 2>&1 &
pids+=($!)
wait_for "[[ -S '$tmp/pulse/native' ]]" 100 && ok pulseaudio || bad pulseaudio "$(tail -3 "$tmp/pulse.out")"
export PULSE_SERVER="unix:$tmp/pulse/native"
sink_inputs() { pactl list short sink-inputs 2>/dev/null | grep -c .; }

start_openbox
sleep 0.5
# The desktop's colour: whatever the notifications window does not draw must show it.
desk=305070
xsetroot -solid "#$desk"
# An update on offer from a loopback feed that the program trusts: its CA joins the system's
# bundle inside a mount namespace of the program's own (only where one can be made).
start_standin "$tmp/feed"
mkdir -p "$tmp/feed/site"
echo '{"version": "9.0.0", "notes": "n", "pub_date": "2026-12-01T00:00:00Z",
  "platforms": {"linux-x86_64": {"url": "https://127.0.0.1/plivor", "signature": "s"}}}' >"$tmp/feed/site/latest.json"
"$plivor" >"$tmp/plivor.out" 2>&1 &
app=$!
pids+=($app)

# The popup comes once the bar's space is reserved, so that it is placed in the work area left.
screen_h=$(xwininfo -root | awk '/Height:/ {print $2}')
work_h() { xprop -root _NET_WORKAREA 2>/dev/null | awk -F', ' '{print $4}'; }
wait_for '[[ -n "$(work_h)" && $(work_h) -lt $screen_h ]]' 900 && ok bar-reserved || bad bar-reserved "$(xprop -root _NET_WORKAREA)"
wait_for "[[ -d '$HOME/.plivor/data/popper' ]]" 300
touch "$HOME/.plivor/data/popper/go"

wait_for "recorded answer \"p.get('state') == 'accepted'\"" 900 && ok popup-accepted ||
  bad popup-accepted "$(cat "$record" 2>/dev/null; log | grep -i 'popper\|desktop' | tail -5)"
wait_for "popup_event hello shown" 300 && ok shown-event || bad shown-event "$(cat "$record" 2>/dev/null)"
# The sound plays on the null sink while the popup is up (the output closes once it is idle).
wait_for '[[ $(sink_inputs) -ge 1 ]]' 50 && ok sink-input || bad sink-input "$(pactl list short sinks 2>&1 | head -3)"

screen_w=$(xwininfo -root | awk '/Width:/ {print $2}')
bar=$(by_role bar plivor)
notifications=$(by_role notifications "plivor notifications")
if [[ -n "$notifications" ]] && wait_for shown 50; then
  ok notifications-mapped
  # The popup stack sits in the bottom-right corner of the bar's monitor, as far from its right
  # edge as from its bottom one (the bar's own strip counts to the area it is placed in), and
  # clear of the drawn bar (its window spans the screen's width, mostly undrawn): beside the
  # bar's columns, or above its top where it shares them.
  corner() {
    read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")"
    local drawn
    drawn=$(drawn_of "$bar") || return 1
    read -r bx by bw bh <<<"$drawn"
    local right=$((screen_w - nx - nw)) below=$((screen_h - ny - nh))
    [[ $right -eq $below && $right -ge 1 && $right -le 64 && $nx -gt $((screen_w / 2)) ]] &&
      [[ $((ny + nh)) -le $by || $nx -ge $((bx + bw)) || $((nx + nw)) -le $bx ]]
  }
  wait_for corner 50
  corner && ok bottom-right-clear-of-bar || bad bottom-right-clear-of-bar "popup $nx,$ny ${nw}x$nh drawn bar $bx,$by ${bw}x$bh"
else
  bad notifications-mapped "window [$notifications] $(geometry_of "$notifications")"
  nx=0 ny=0 nw=1 nh=1
fi

# Without a compositing manager the window shows its card only: its rounded corners show the
# desktop, not black.
corner_desk() {  # x y: the 2x2 pixels there are the desktop's colour
  local px
  px=$(convert "$tmp/popup.png" -crop "2x2+$1+$2" +repage txt:- 2>/dev/null | grep -v '^#')
  [[ -n "$px" ]] && ! grep -vqi "#$desk" <<<"$px"
}
wait_for 'shot popup && corner_desk $nx $ny && corner_desk $((nx + nw - 2)) $((ny + nh - 2))' 50 && ok popup-corners-cut ||
  bad popup-corners-cut "$(convert "$tmp/popup.png" -crop "2x2+$nx+$ny" +repage txt:- 2>/dev/null | tail -1)"

# A click on the plugin's green block inside the popup reaches the plugin as its action.
green=
wait_for 'shot popup && green=$(find_colour popup "#00FF00" $nx $ny $nw $nh) && [[ -n "$green" ]]' 50
if [[ -n "$green" ]]; then
  ok popup-drawn
  read -r gx gy <<<"$green"
  click_at $((gx + 4)) $((gy + 4))
  wait_for "recorded action \"p['action'] == 'ack'\"" 50 && ok action-reaches-plugin ||
    bad action-reaches-plugin "$(cat "$record"; log | grep -i 'plugin_action\|popup' | tail -3)"
else
  bad popup-drawn "no green pixel in the popup at $nx,$ny ${nw}x$nh"
fi

# The close button sits in the popup's top right corner.
click_at $((nx + nw - 18)) $((ny + 18))
wait_for "popup_event hello dismissed" 50 && ok dismissed-event || bad dismissed-event "$(cat "$record")"
# The plugin answers with a second popup, which leaves by itself after 1.5 s.
wait_for "popup_event bye shown" 100 && ok second-shown || bad second-shown "$(cat "$record")"
xdotool mousemove 5 5
wait_for "popup_event bye expired" 100 && ok expired-event || bad expired-event "$(cat "$record")"
wait_for '! shown' 50 && ok unmapped-when-empty || bad unmapped-when-empty "$(geometry_of "$notifications")"
# A popup whose content asks for the window's whole height: its card is bounded to a share of the
# work area (the rest scrolls inside it), the window stays in the corner, and above it the screen
# shows the desktop and the pointer reaches what lies below.
touch "$HOME/.plivor/data/popper/tall"
wait_for "popup_event tall shown" 100 && ok tall-shown || bad tall-shown "$(cat "$record")"
wait_for shown 50
read -r _ work_y _ work_hh _ <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')"
# Read once the window has stopped growing: two reads half a second apart agree.
tall_bounded() {
  local before
  before=$(geometry_of "$notifications")
  sleep 0.5
  [[ "$(geometry_of "$notifications")" == "$before" ]] || return 1
  read -r nx ny nw nh _ <<<"$before"
  [[ $nh -gt 100 && $nh -le $((work_hh / 2)) && $ny -ge $work_y ]]
}
wait_for tall_bounded 30
tall_bounded && ok tall-popup-bounded || bad tall-popup-bounded "window $nx,$ny ${nw}x$nh in a work area $work_hh px tall from $work_y"
# Its content's share is 40% of the work area the bar's reservation leaves, as _NET_WORKAREA says,
# also once the reservation is dropped and taken again while the card shows.
magenta_rows() {  # the rows of the card's content down one column of the window
  shot share
  convert "$tmp/share.png" -crop "1x$nh+$((nx + nw / 2))+$ny" +repage txt:- 2>/dev/null | grep -ci '#FF00FF'
}
share_of() {  # work-area height: the content is 40% of it, within a pixel
  local rows
  read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")"
  rows=$(magenta_rows)
  [[ $((rows * 10 - $1 * 4)) -ge -10 && $((rows * 10 - $1 * 4)) -le 10 ]]
}
set_setting() { node "$(dirname "$(realpath "$0")")/../../../shell/e2e/mcp-call.mjs" "$port" settings_set "{\"path\": \"$1\", \"value\": \"$2\"}" >/dev/null; }
wait_for "share_of $work_hh" 30 && ok tall-share-of-work-area || bad tall-share-of-work-area "$(magenta_rows) rows in a work area $work_hh px tall"
set_setting layout.behavior float
wait_for '[[ $(work_h) -eq $screen_h ]]' 100
wait_for "share_of $screen_h" 50 && ok share-follows-released-strip ||
  bad share-follows-released-strip "$(magenta_rows) rows in a work area $(work_h) px tall"
set_setting layout.behavior reserve
wait_for '[[ $(work_h) -eq $work_hh ]]' 100
wait_for "share_of $work_hh" 50 && ok share-follows-strip-taken-again ||
  bad share-follows-strip-taken-again "$(magenta_rows) rows in a work area $(work_h) px tall"
read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")"
above=$((ny / 2))
wait_for 'shot popup && corner_desk $((nx + nw / 2)) $above' 30 && ok tall-popup-leaves-screen ||
  bad tall-popup-leaves-screen "$(convert "$tmp/popup.png" -crop "2x2+$((nx + nw / 2))+$above" +repage txt:- 2>/dev/null | tail -1)"
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
xdotool mousemove $((nx + nw / 2)) "$above"
sleep 0.3
[[ "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')" == "$((root))" ]] && ok tall-popup-lets-clicks-through ||
  bad tall-popup-lets-clicks-through "pointer over $(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p') above the card"
# Another corner, chosen while the card shows: the card moves there, and back.
set_corner() { set_setting popups.position "$1"; }
set_corner top-left
wait_for 'read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")" && [[ $nx -lt 100 && $ny -ge $work_y && $ny -lt $((work_y + 100)) ]]' 50 \
  && ok popup-moves-to-new-corner || bad popup-moves-to-new-corner "window $nx,$ny ${nw}x$nh"
set_corner bottom-right
wait_for 'read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")" && [[ $nx -gt 1000 && $((ny + nh)) -gt $((work_y + work_hh - 100)) ]]' 50 \
  && ok popup-moves-back || bad popup-moves-back "window $nx,$ny ${nw}x$nh"
click_at $((nx + nw - 18)) $((ny + 18))
wait_for "popup_event tall dismissed" 50 && ok tall-dismissed || bad tall-dismissed "$(cat "$record")"
wait_for '! shown' 50

if recorded audio "p.get('playbackId') == 'popup-1' and p.get('state') == 'playing'" &&
  ! recorded audio "p.get('playbackId') == 'popup-1' and p.get('state') == 'error'"; then
  ok sound-played
else
  bad sound-played "$(grep audio "$record")"
fi
if recorded popup "p.get('state') in ('dropped', 'suppressed')"; then bad no-drops "$(cat "$record")"; else ok no-drops; fi

errors() { log | grep '"level":"ERROR"' | grep -v 'is not built yet'; }
[[ -n "$(errors)" ]] && bad no-errors "$(errors | head -3)" || ok no-errors
orderly_exit "$app" "$tmp/plivor.out"

# A second start that shows no popup: the offer (a minute after the start) builds the
# notifications window and its update card. Dismissed, the card leaves, and the window must not
# stay mapped over the screen, black and taking clicks.
if can_trust_standin; then
  rm -rf "$HOME/.plivor/logs" "$HOME/.plivor/data/popper/go" "$HOME/.plivor/data/popper/tall"
  # Only this start hears of the offer, so that it cannot come between the popups above.
  PLIVOR_UPDATE_ENDPOINT="https://127.0.0.1:$standin_port/latest.json" "${trusting_standin[@]}" "$plivor" >"$tmp/offer.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for "log | grep -q 'a newer plivor release is available'" 1200 && ok update-offered ||
    bad update-offered "$(log | grep -i update | tail -2)"
  wait_for 'notifications=$(by_role notifications "plivor notifications") && [[ -n "$notifications" ]]' 100
  bar=$(by_role bar plivor)
  # The card: a box of the menu's colour in the bottom-right corner, clear of the bar.
  if wait_for shown 100 && wait_for corner 50; then
    ok update-card-shown
    read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")"
    shot card
    [[ $nw -ge 200 && $nh -ge 60 ]] && ok update-card-size || bad update-card-size "${nw}x$nh"
    # Details, the first button of the card's last row, opens the settings window on Updates.
    click_at $((nx + 40)) $((ny + nh - 24))
    settings=
    wait_for 'settings=$(xdotool search --onlyvisible --name "^Settings – plivor\$" | head -1) && [[ -n "$settings" ]]' 150 &&
      ok details-open-settings || bad details-open-settings "$(log | grep -i 'settings' | tail -3)"
    # The close button in the card's top right corner dismisses this version.
    click_at $((nx + nw - 18)) $((ny + 18))
  else
    shot card
    bad update-card-shown "$(geometry_of "$notifications"), drawn bar $(drawn_of "$bar")"
  fi
  wait_for '! shown' 100 && ok dismissed-card-unmaps || { shot dismissed; bad dismissed-card-unmaps "$(geometry_of "$notifications")"; }
  read -r nx ny nw nh _ <<<"$(geometry_of "$notifications")"
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  xdotool mousemove $((nx + nw / 2)) $((ny + nh / 2))
  sleep 0.3
  [[ "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')" == "$((root))" ]] && ok offer-lets-clicks-through ||
    bad offer-lets-clicks-through "pointer over $(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p') at the window's place"
  orderly_exit "$app" "$tmp/offer.out"
else
  echo "skip update-offer: no mount namespace for the feed's CA"
fi
echo "failures: $fails"
[[ $fails -eq 0 ]]
