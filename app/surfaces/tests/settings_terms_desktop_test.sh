#!/usr/bin/env bash
# The real program in a fresh HOME whose terms are not accepted, under Xvfb and openbox with the
# accessibility bus: the settings window opens by itself in terms-of-use mode and is read as a
# screen reader reads it; the keyboard alone reaches "Accept license and terms" and accepts, the
# acceptance is saved and the four groups appear; then a drag from the window's north-west
# corner grows it up and to the left. The footer's chip shows the program's own version. The bar
# hides the pinned shortcut until then, and a click on its dock button launches it. The typography
# page says a text font this device lacks is missing; the shortcuts page offers files and folders.
# Run as: dbus-run-session -- xvfb-run -a bash settings_terms_desktop_test.sh <plivor> <version>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
version=$2
here=$(dirname "$(realpath "$0")")
tmp=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$tmp/run"
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$here/../../lifecycle/tests/ubsan.supp"
unset NO_AT_BRIDGE
mkdir -p "$HOME/.plivor/plugins" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# One pinned application whose program leaves a mark: the bar's dock button launches it.
export XDG_DATA_HOME="$tmp/data"
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\necho launched >"%s"\n' "$tmp/launched" >"$tmp/marker.sh"
chmod +x "$tmp/marker.sh"
printf '[Desktop Entry]\nType=Application\nName=Marker\nExec=%s\n' "$tmp/marker.sh" \
  >"$XDG_DATA_HOME/applications/marker.desktop"
cat >"$HOME/.plivor/config.json" <<JSON
{"mcp": {"port": $(free_port)},
 "shortcuts": {"labels": "right", "pinned": [{"id": "sc-00000001", "desktopId": "marker.desktop"}]},
 "appearance": {"tokens": {"--pv-font-sans": "\\"Plivor Missing Sans\\", sans-serif", "--pv-font-sans-source": "system"}}}
JSON
title="Settings – plivor"
legal="$HOME/.plivor/legal.json"
# The system's Python: the accessibility bindings live there, not in a user's interpreter.
probe() { /usr/bin/python3 "$here/a11y_probe.py" "$@"; }
page() { probe dump "$1" >"$tmp/page.txt" 2>/dev/null && cat "$tmp/page.txt"; }
settings_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
geometry_of() {  # window id -> "x y w h"
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
shot() { import -window root "$tmp/$1.png" 2>/dev/null; }
has() { grep -qF -- "$2" <<<"$1"; }  # text line

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_openbox
sleep 0.5
"$plivor" >"$tmp/plivor.out" 2>&1 &
pids+=($!)

# ---- terms-of-use mode, as read from the window ----
win=
wait_for 'win=$(settings_window) && [[ -n "$win" ]]' 600 && ok settings-opened-by-itself ||
  bad settings-opened-by-itself "$(tail -5 "$tmp/plivor.out")"
[[ -z "$win" ]] && finish
read -r _ _ w h <<<"$(geometry_of "$win")"
check window-at-least-640x480 '[[ $w -ge 640 && $h -ge 480 ]]' "${w}x$h"
text=
wait_for 'text=$(page "$title") && has "$text" "Accept license and terms"' 300
shot terms
check legal-heading 'has "$text" "heading	Legal"' "$text"
check legal-document-tabs 'has "$text" "toggle button	Terms of use" && has "$text" "toggle button	License" &&
  has "$text" "toggle button	Privacy notice"' "$text"
check legal-document-shown 'has "$text" "1. Provider and scope"' "$text"
check accept-and-decline 'has "$text" "push button	Accept license and terms" && has "$text" "push button	Decline and quit"'
check no-group-tabs '! has "$text" "settings-tab-"' "$(grep settings-tab- <<<"$text")"
check no-footer '! grep -qP "^ *footer\t" <<<"$text"' "$text"
bar=$(page plivor)
check bar-shows-only-the-legal-tile 'has "$bar" "push button	Legal"' "$bar"
check bar-shows-no-shortcut '! has "$bar" "push button	Marker"' "$bar"
check nothing-saved-yet '[[ ! -e "$legal" ]]'

# ---- the keyboard alone accepts ----
xdotool windowactivate --sync "$win" 2>/dev/null
sleep 0.3
focus=
visited=
for _ in $(seq 1 25); do
  focus=$(probe focused "$title")
  visited+="$focus"$'\n'
  [[ "$focus" == *"Accept license and terms"* ]] && break
  xdotool key --clearmodifiers Tab
  sleep 0.2
done
check tab-reaches-accept '[[ "$focus" == *"Accept license and terms"* ]]' "focus at [$focus]"
# On the way the document itself takes the focus, so the arrow keys scroll it.
check tab-reaches-the-document 'has "$visited" "article	Terms of use"' "$visited"
xdotool key --clearmodifiers Return
check_soon legal-json-written '[[ -s "$legal" ]]'
check legal-json-shape '/usr/bin/python3 -c "
import json, sys
d = json.load(open(sys.argv[1]))
sys.exit(not (isinstance(d.get(\"termsVersion\"), str) and d[\"termsVersion\"] and isinstance(d.get(\"acceptedAt\"), int)))
" "$legal"' "$(cat "$legal" 2>/dev/null)"
groups() { text=$(page "$title") && for g in bar shortcuts plugins system; do has "$text" "settings-tab-$g" || return 1; done; }
check_soon four-groups groups
check terms-mode-ended '! has "$text" "Accept license and terms"' "$text"
check footer-back 'grep -qP "^ *footer\t" <<<"$text"' "$text"
check footer-version-chip 'has "$text" "push button	v$version	"' "$(grep -A3 footer <<<"$text")"
check_soon bar-legal-tile-gone '! has "$(page plivor)" "push button	Legal"'
shot accepted

# ---- a click on the pinned shortcut's dock button launches it ----
box=
check_soon bar-shows-the-shortcut 'box=$(probe where plivor "push button" Marker)'
read -r bx by bw bh <<<"${box:-0 0 0 0}"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
check_soon shortcut-click-launches '[[ -s "$tmp/launched" ]]'

# ---- the typography page asks the host whether the text font is installed ----
click_button() {  # name: a push button of the settings window
  local box name=$1
  wait_for 'box=$(probe where "$title" "push button" "$name")' 100 || { bad "button-$name" "not in the window"; return 1; }
  read -r bx by bw bh <<<"$box"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
}
click_button "Bar & Design" && click_button "Colors & Typography"
check_soon missing-font-said 'has "$(page "$title")" "Not available on this device · fallback active"'
shot typography
# ---- the shortcuts page offers files and folders ----
click_button "Shortcuts"
check_soon file-pins-offered 'text=$(page "$title") && has "$text" "push button	Choose file…" && has "$text" "push button	Choose folder…"'

# ---- a drag from the north-west corner grows the window up and to the left ----
xdotool windowmove --sync "$win" 500 400 2>/dev/null || xdotool windowmove "$win" 500 400
wait_for '[[ "$(geometry_of "$win" | cut -d" " -f1,2)" == "500 400" ]]' 50
read -r x0 y0 w0 h0 <<<"$(geometry_of "$win")"
xdotool mousemove $((x0 + 2)) $((y0 + 2))
sleep 0.3
xdotool mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove $((x0 + 2 - step * 30)) $((y0 + 2 - step * 20))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1
grown() {
  read -r x1 y1 w1 h1 <<<"$(geometry_of "$win")"
  [[ $x1 -lt $x0 && $y1 -lt $y0 && $w1 -gt $w0 && $h1 -gt $h0 ]]
}
check_soon north-west-drag-grows-up-and-left grown
read -r x1 y1 w1 h1 <<<"$(geometry_of "$win")"
# The opposite corner stays where it was.
check south-east-corner-kept '(( ${x1}+${w1} - x0 - w0 <= 2 && x0 + w0 - ${x1} - ${w1} <= 2 &&
  ${y1} + ${h1} - y0 - h0 <= 2 && y0 + h0 - ${y1} - ${h1} <= 2 ))' "$x0,$y0 ${w0}x$h0 -> $x1,$y1 ${w1}x$h1"
shot grown
log | grep -q 'not allowed by ACL' && bad no-acl-refusal "$(log | grep 'not allowed by ACL' | head -2)" || ok no-acl-refusal
finish
