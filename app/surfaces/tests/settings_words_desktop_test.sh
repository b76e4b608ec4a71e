#!/usr/bin/env bash
# What the windows of the real program say, read as a user meets them under Xvfb and openbox
# with the accessibility bus, the bar photographed with and without a compositing manager: the
# active drop-in theme's file rewritten while the program runs shows on the bar at once, and
# rewritten as broken JSON the bar shows the default look the log says it falls back to and the
# Themes card does not call the file active. A catalog whose signature does not verify is said
# once, in words, with no empty listing under it. The update card and the About page name the
# install with one word. The settings window, moved and resized and left open, has its size and
# place in config.json once it is still, with no close or exit to save them.
# Run as: dbus-run-session -- xvfb-run -a bash settings_words_desktop_test.sh <plivor> <store key>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
store_key=$2
here=$(dirname "$(realpath "$0")")
root=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$root"
fresh_user "$root"
unset NO_AT_BRIDGE
scratch=$root
data="$HOME/.plivor"
port=$(free_port)
catalog="$here/../../../resources/locales/en.json"
# A text of the English catalog; a key it lacks gives a text no window shows.
say() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], "<no " + sys.argv[2] + ">"))' "$catalog" "$1"; }
mkdir -p "$data/themes"
printf '{"--pv-bar-bg": "#ecfdf5", "--pv-text": "#064e3b", "--pv-color-scheme": "light"}\n' >"$data/themes/meadow.json"
printf '{"mcp": {"port": %s}, "theme": "meadow", "settingsWindow": {"width": 960, "height": 680}}\n' "$port" >"$data/config.json"
# One loopback https stand-in for the release feed (a Linux package on offer) and the store,
# whose catalog carries a signature under the build's store key id that does not verify.
start_standin "$root/web"
mkdir -p "$root/web/site"
echo '{"version": "9.0.0", "notes": "n", "pub_date": "2026-12-01T00:00:00Z",
  "platforms": {"linux-x86_64": {"url": "https://127.0.0.1/plivor", "signature": "s"}}}' >"$root/web/site/latest.json"
echo '{"schemaVersion": 1, "plugins": [], "themes": []}' >"$root/web/site/catalog-v1.json"
python3 - "$store_key" "$root/web/site/catalog-v1.json.sig" <<'PY'
import base64, os, sys
key_id = base64.b64decode(sys.argv[1])[2:10]
b64 = lambda b: base64.b64encode(b).decode()
with open(sys.argv[2], "w") as f:
    f.write("untrusted comment: signature\n%s\ntrusted comment: timestamp:0\n%s\n" % (b64(b"ED" + key_id + os.urandom(64)), b64(os.urandom(64))))
PY
trust=()
can_trust_standin && trust=("${trusting_standin[@]}")
title="Settings – plivor"
mcp() { node "$here/../../../shell/e2e/mcp-call.mjs" "$port" "$@"; }
page() { /usr/bin/python3 "$here/a11y_probe.py" dump "${1:-$title}" 2>/dev/null; }
where() { /usr/bin/python3 "$here/a11y_probe.py" where "$title" "$1" "$2" 2>/dev/null; }
buttons() { page "$1" | sed 's/^ *//' | awk -F'\t' '$1 == "push button" {print $2}'; }
settings_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
open_page() {  # route text-on-it
  mcp bar_ui_state "{\"action\": \"open_settings\", \"group\": \"$1\"}" >/dev/null
  wait_for "page | grep -qF -- \"$2\"" 300
}
# The most frequent colour of the screen where the bar is, as "r g b": what is seen, also where a
# compositing manager blends the bar.
bar_colour() {  # the drawn bar's most common colour (its window spans the work area)
  local x y w h wy wh drawn
  # With a compositing manager the window has no shape: the middle of the reserved strip, above
  # the default margin of 10, is the bar.
  if drawn=$(drawn_of "$(by_role bar)"); then
    read -r x y w h <<<"$drawn"
  else
    IFS=, read -r _ wy _ wh _ <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/ //g')"
    x=$((1920 / 2 - 150)) w=300 y=$((wy + wh)) h=$((1080 - wy - wh - 10))
  fi
  [[ -n "${h:-}" ]] || return 1
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$root/bar.png" 2>/dev/null || return 1
  convert "$root/bar.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
from collections import Counter
b = sys.stdin.buffer.read()
c = Counter(b[i:i + 3] for i in range(0, len(b) - 2, 3)).most_common(1)[0][0]
print(*c)'
}
bar_is() {  # condition on r, g, b
  local r g b
  read -r r g b <<<"$(bar_colour)"
  [[ -n "${b:-}" ]] && (( $1 ))
}
settings_saved() {  # width height x y
  python3 - "$data/config.json" "$@" <<'PY'
import json, sys
w = json.load(open(sys.argv[1])).get("settingsWindow", {})
want = [int(v) for v in sys.argv[2:]]
got = [w.get(k) for k in ("width", "height", "x", "y")]
sys.exit(0 if got[:2] == want[:2] and all(g is not None and abs(g - v) <= 40 for g, v in zip(got[2:], want[2:])) else 1)
PY
}

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_openbox || { bad openbox "no window manager"; finish; }
sleep 0.5
PLIVOR_UPDATE_ENDPOINT="https://127.0.0.1:$standin_port/latest.json" PLIVOR_STORE_ENDPOINT="https://127.0.0.1:$standin_port/" \
  ASAN_OPTIONS=detect_leaks=0 "${trust[@]}" "$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'client_with WM_WINDOW_ROLE "\"bar\"" >/dev/null' 600 || { bad started "$(output_end "$root/plivor.out" 5)"; finish; }

# ---- the active theme's file rewritten ----
rewrites() {  # name suffix
  wait_for 'bar_is "r > 200 && g > 200 && b > 200"' 300 && ok "bar-light$1" || bad "bar-light$1" "$(bar_colour)"
  printf '{"--pv-bar-bg": "#c01010", "--pv-text": "#ffffff", "--pv-color-scheme": "dark"}\n' >"$data/themes/meadow.json"
  wait_for 'bar_is "r > 140 && g < 60 && b < 60"' 100 && ok "rewrite-shown$1" || bad "rewrite-shown$1" "$(bar_colour)"
  printf '{"--pv-bar-bg": "#10c010",\n' >"$data/themes/meadow.json"
  wait_for 'bar_is "r < 60 && g < 60 && b < 60"' 100 && ok "broken-shows-default$1" || bad "broken-shows-default$1" "$(bar_colour)"
}
rewrites ""
check broken-logged 'log | grep -qF "falling back to default"'
open_page bar/themes "$(say settings.themes.broken)" || bad themes-page "$(page | head -5)"
card=$(page | grep -F "Meadow")
check card-says-fallback 'grep -qF "$(say settings.themes.chosenFallback)" <<<"$card"' "$card"
check card-not-active '! grep -qw "$(say settings.themes.active)" <<<"$card"' "$card"
# Colors & Typography says "From the theme Default" in a line the bus does not expose: seen in
# its screenshot.
open_page bar/colors "$(say settings.colors.fromTheme)" && import -window "$(settings_window)" "$root/colors.png" 2>/dev/null

# ---- the settings window kept where it was left ----
win=$(settings_window)
if [[ -n "$win" ]]; then
  xdotool windowsize "$win" 1000 700
  xdotool windowmove "$win" 150 90
  wait_for '[[ "$(xwininfo -id "$win" | awk "/Width:/ {print \$2}")" == 1000 ]]' 50
  read -r wx wy _ _ <<<"$(frame "$win")"
  # Left open and focused, with no close and no exit to save it.
  wait_for 'settings_saved 1000 700 "$wx" "$wy"' 100 && ok geometry-saved ||
    bad geometry-saved "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("settingsWindow"))' "$data/config.json"), window at $wx $wy"
else
  bad settings-window "not open"
fi

if (( ${#trust[@]} )); then
  # ---- the store's refusal ----
  open_page plugins/store "$(say settings.store.catalogSignature)" || bad store-page "$(page | grep -iE "catalog|store" | head -5)"
  store=$(page)
  check signature-said-once '[[ $(grep -oF "signature" <<<"$store" | wc -l) == 1 ]]' "$(grep -F signature <<<"$store")"
  check no-raw-reason '! grep -qF "(The signature verification failed)" <<<"$store"'
  check no-empty-listing '! grep -qF "$(say settings.store.empty)" <<<"$store"'
  check no-back-on-list '! grep -qF "$(say settings.store.back)" <<<"$store"'
  import -window "$(settings_window)" "$root/store.png" 2>/dev/null
  # ---- one word for the update ----
  open_page system/about "$(say settings.update.check)" || bad about-page "$(page | grep -iE "update|check" | head -5)"
  read -r cx cy cw ch <<<"$(where "push button" "$(say settings.update.check)")"
  [[ -n "$cx" ]] && click_at $((cx + cw / 2)) $((cy + ch / 2))
  word=$(say settings.update.install)
  wait_for 'buttons "$title" | grep -qxF "$word"' 300 && ok about-offers-install || bad about-offers-install "$(buttons "$title")"
  wait_for 'page "plivor notifications" | grep -qF "9.0.0"' 300
  card_buttons=$(buttons "plivor notifications" | sort | tr '\n' '|')
  check card-one-word '[[ "$card_buttons" == "$(printf "%s\n" "$(say settings.update.details)" "$word" "$(say popup.dismiss)" | sort | tr "\n" "|")" ]]' \
    "card: $card_buttons"
  import -window root "$root/update.png" 2>/dev/null
else
  echo "skip store-refusal, update-word: no mount namespace for the stand-in's CA"
fi

orderly_exit "$app" "$root/plivor.out"

# ---- the rewrite again, with a compositing manager blending the bar ----
if command -v xcompmgr >/dev/null; then
  printf '{"--pv-bar-bg": "#ecfdf5", "--pv-text": "#064e3b", "--pv-color-scheme": "light"}\n' >"$data/themes/meadow.json"
  xcompmgr -n >"$root/xcompmgr.out" 2>&1 &
  pids+=($!)
  wait_for 'xwininfo -root -tree | grep -q "\"xcompmgr\""' 100 || bad xcompmgr "not compositing: $(cat "$root/xcompmgr.out")"
  ASAN_OPTIONS=detect_leaks=0 "$plivor" >"$root/composited.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for 'client_with WM_WINDOW_ROLE "\"bar\"" >/dev/null' 600 || { bad composited-start "$(output_end "$root/composited.out" 5)"; finish; }
  rewrites -composited
  orderly_exit "$app" "$root/composited.out"
else
  bad xcompmgr "not installed (scripts/setup.sh installs it)"
fi
finish
