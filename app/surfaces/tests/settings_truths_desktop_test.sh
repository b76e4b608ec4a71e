#!/usr/bin/env bash
# The settings window of the real program says what is so, read as a user meets it under Xvfb
# and openbox with the accessibility bus: a drop-in theme that sets a light bar's few tokens over
# the dark defaults leaves the window legible (light surfaces, dark text, by screenshot); a drop-in
# that does not parse is marked Broken on the Themes page and offered as no colour source; agent
# access switched off while the server runs says that a restart applies it, and the server does
# answer until then. A start that follows an update says so in a notice, with the version, that
# reads under that theme too; a check against a release feed without a Linux package says that,
# not "no connection". The pages are opened and the switch set through the MCP client.
# Run as: dbus-run-session -- xvfb-run -a bash settings_truths_desktop_test.sh <plivor>
# KEEP=1 keeps the folder with the screenshots.
set -u
plivor=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
root=$(mktemp -d)
. "$here/../../../scripts/testlib.sh"
clean_on_exit "$root"
fresh_user "$root"
unset NO_AT_BRIDGE
data="$HOME/.plivor"
port=$(free_port)
mkdir -p "$data/themes"
# A light bar's few tokens; everything else comes from the dark default theme.
printf '{"--pv-bar-bg": "#ecfdf5", "--pv-text": "#064e3b", "--pv-accent": "#059669", "--pv-color-scheme": "light"}\n' \
  >"$data/themes/meadow.json"
printf '{"--pv-accent": "#ff00ff",\n' >"$data/themes/cracked.json"
printf '{"mcp": {"port": %s}, "theme": "meadow"}\n' "$port" >"$data/config.json"
# A release feed on loopback that offers a package for another system only.
start_standin "$root/feed"
mkdir -p "$root/feed/site"
echo '{"version": "9.0.0", "platforms": {"darwin-aarch64": {"url": "https://127.0.0.1/plivor", "signature": "s"}}}' \
  >"$root/feed/site/latest.json"
trust=()
can_trust_standin && trust=("${trusting_standin[@]}")
title="Settings – plivor"
mcp() { node "$here/../../../shell/e2e/mcp-call.mjs" "$port" "$@"; }
page() { /usr/bin/python3 "$here/a11y_probe.py" dump "${1:-$title}" 2>/dev/null; }
where() { /usr/bin/python3 "$here/a11y_probe.py" where "$title" "$1" "$2" 2>/dev/null; }
settings_window() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
open_page() {  # route text-on-it
  mcp bar_ui_state "{\"action\": \"open_settings\", \"group\": \"$1\"}" >/dev/null
  wait_for "page | grep -qF -- \"$2\"" 300
}
# The share of the window's pixels in its most frequent colour, that colour's luminance, and the
# share of pixels that contrast with it at 4.5:1 or more (its text).
surface_reading() {  # png
  python3 - "$1" <<'PY'
import subprocess, sys
from collections import Counter
rows = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], capture_output=True).stdout
pixels = Counter(rows[i:i + 3] for i in range(0, len(rows) - 2, 3))
def lum(p):
    c = [v / 255 for v in p]
    c = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
total = sum(pixels.values())
surface, count = pixels.most_common(1)[0]
ls = lum(surface)
text = sum(n for p, n in pixels.items() if (max(lum(p), ls) + 0.05) / (min(lum(p), ls) + 0.05) >= 4.5)
print(f"{count / total:.2f} {ls:.2f} {text / total:.4f}")
PY
}

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
start_openbox || { bad openbox "no window manager"; finish; }
sleep 0.5
# As the run after an installed update starts: the variable names the version it replaced.
PLIVOR_UPDATED_FROM=1.4.0 PLIVOR_UPDATE_ENDPOINT="https://127.0.0.1:$standin_port/latest.json" \
  ASAN_OPTIONS=detect_leaks=0 "${trust[@]}" "$plivor" >"$root/plivor.out" 2>&1 &
app=$!
pids+=($app)
wait_for 'client_with WM_WINDOW_ROLE "\"bar\"" >/dev/null' 600 || { bad started "$(output_end "$root/plivor.out" 5)"; finish; }

# ---- the start after an update says so ----
wait_for "page 'plivor notifications' | grep -qF 'plivor was updated to'" 150
notice=$(page 'plivor notifications' | grep -F 'plivor was updated to')
check update-notice 'grep -qE "plivor was updated to [0-9]+\.[0-9]+\.[0-9]+\." <<<"$notice"' "$(page 'plivor notifications' | head -5)"
import -window root "$root/updated.png" 2>/dev/null
# The notice card reads too: drawn on the light set's surface, as the settings window is.
notifications=$(by_role notifications "plivor notifications")
import -window "$notifications" "$root/notice.png" 2>/dev/null
read -r share luminance text <<<"$(surface_reading "$root/notice.png")"
check notice-light-surface 'awk "BEGIN {exit !($luminance > 0.6)}"' "most frequent colour (${share} of the notice) has luminance $luminance"
check update-logged 'log | grep "\"plivor was updated\"" | grep -q "\"from\":\"1.4.0\""' "$(log | grep -i updated | head -2)"
# The program's children (the web engine's processes) do not inherit the variable.
children=$(pgrep -P "$app" | tr '\n' ' ')
check variable-not-passed-on '[[ -n "$children" ]] && ! for c in $children; do tr "\0" "\n" <"/proc/$c/environ"; done 2>/dev/null | grep -q "^PLIVOR_UPDATED_FROM="' "children: $children"

# ---- a light drop-in: the window's surfaces and text from one set ----
open_page bar/layout "Layout" || bad layout-page "$(page | head -5)"
win=$(settings_window)
[[ -n "$win" ]] || { bad settings-window "not open"; finish; }
sleep 1
import -window "$win" "$root/light-theme.png" 2>/dev/null
read -r share luminance text <<<"$(surface_reading "$root/light-theme.png")"
check light-surface 'awk "BEGIN {exit !($luminance > 0.6)}"' "most frequent colour (${share} of the window) has luminance $luminance"
check text-reads-on-it 'awk "BEGIN {exit !($text > 0.005)}"' "only $text of the window contrasts with its surface"

# ---- a drop-in that does not parse: Broken, and no colour source ----
open_page bar/themes "Cracked" || bad themes-page "$(page | grep -i theme | head -5)"
themes=$(page)
check broken-marked 'grep -qF "Broken" <<<"$themes"' "$(grep -i crack <<<"$themes")"
open_page bar/colors "Colors & Typography" || bad colors-page "$(page | head -5)"
sleep 0.5
colors=$(page)
check colors-page-shown 'grep -qF "Paper" <<<"$colors"' "$(head -20 <<<"$colors")"
check broken-not-offered '! grep -qF "Cracked" <<<"$colors"' "$(grep -F Cracked <<<"$colors" | head -3)"

# ---- agent access switched off while the server runs ----
mcp settings_set '{"path": "mcp.enabled", "value": false}' >"$root/set.out"
check switched-off 'grep -qF "updated" "$root/set.out"' "$(cat "$root/set.out")"
open_page system/advanced "Restart plivor to apply this change" ||
  bad advanced-page "$(page | grep -iE "mcp|agent|restart" | head -5)"
advanced=$(page)
check says-restart-applies 'grep -qF "the MCP server keeps answering until then" <<<"$advanced"' \
  "$(grep -iE "mcp|restart" <<<"$advanced" | head -5)"
check does-not-say-off '! grep -qF "The MCP server is switched off." <<<"$advanced"'
check server-still-answers 'mcp bar_get_state >/dev/null'
import -window "$win" "$root/advanced.png" 2>/dev/null

# ---- a feed without a Linux package is said for what it is ----
if (( ${#trust[@]} )); then
  open_page system/about "Check now" || bad about-page "$(page | grep -iE "update|check" | head -5)"
  check about-says-updated 'page | grep -qE "Updated from 1\.4\.0 to [0-9.]+ at this start\."' "$(page | grep -i updated)"
  read -r bx by bw bh <<<"$(where "push button" "Check now")"
  [[ -n "$bx" ]] && click_at $((bx + bw / 2)) $((by + bh / 2))
  wait_for "page | grep -qF 'Could not check for updates'" 300
  about=$(page)
  check feed-reason 'grep -qF "offers no package for Linux (linux-x86_64)" <<<"$about"' "$(grep -iE "update|check" <<<"$about" | head -5)"
  check not-no-connection '! grep -qF "no connection" <<<"$about"'
  import -window "$win" "$root/about.png" 2>/dev/null
else
  echo "skip feed-reason: no mount namespace for the feed's CA"
fi

orderly_exit "$app" "$root/plivor.out"
finish
