#!/usr/bin/env bash
# plivor-dev capture against the real program's windows under Xvfb and openbox, in a fresh
# HOME: two scales of the bar, an unknown target, a scale past the edge limit, and the settings
# window that was never opened. Run as: xvfb-run -a bash capture_desktop_test.sh <plivor-dev>
# KEEP=1 keeps the folder with the pictures.
set -u
dev=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"
start_openbox
wait_for wm_running 100
cd "$tmp"

# Two 8-bit PNGs; the second exactly twice the first, and the first sampled up matches it.
"$dev" capture bar 1 a.png 2 b.png >out.txt 2>err.txt
code=$?
check capture-bar "[[ $code -eq 0 && -f a.png && -f b.png ]]" "exit $code: $(tail -3 err.txt)"
if [[ -f a.png && -f b.png ]]; then
  read -r aw ah ad <<<"$(identify -format '%w %h %z' a.png)"
  read -r bw bh bd <<<"$(identify -format '%w %h %z' b.png)"
  check eight-bit "[[ $ad -eq 8 && $bd -eq 8 ]]" "depths $ad $bd"
  check twice "[[ $bw -eq $((aw * 2)) && $bh -eq $((ah * 2)) ]]" "a ${aw}x$ah b ${bw}x$bh"
  convert a.png -sample 200% sampled.png
  differ=$(compare -metric AE sampled.png b.png null: 2>&1 | cut -d' ' -f1)
  check sample-matches "[[ \${differ%.*} -le $((bw * bh / 100)) ]]" "$differ of $((bw * bh)) pixels differ"
fi

# An unknown target: exit 1, the agent's text with the bar among the targets, no file.
"$dev" capture nosuch-target 1 x.png >out.txt 2>err.txt
code=$?
check unknown-exit "[[ $code -eq 1 && ! -e x.png ]]" "exit $code"
check unknown-text "grep -q '^unknown target \`nosuch-target\` — available: .*\bbar\b' err.txt" "$(cat err.txt | tail -3)"

# A scale that pushes an edge past 6000 pixels: 4 (9 is taken as 4) of the settings page on a
# display of twice the density; the bar itself is too small for it.
GDK_SCALE=2 "$dev" capture settings 9 big.png >out.txt 2>err.txt
code=$?
check too-large-exit "[[ $code -eq 1 && ! -e big.png ]]" "exit $code"
check too-large-text "grep -qE '^the bar could not complete the request: a [0-9]+x[0-9]+ capture is too large \(limit 6000 px per edge\) — lower \`scale\` or pick a smaller target$' err.txt" \
  "$(tail -3 err.txt)"

# The settings window, never opened: photographed, then hidden again.
"$dev" capture settings 1 s.png >out.txt 2>err.txt
code=$?
check settings-shot "[[ $code -eq 0 && -f s.png ]]" "exit $code: $(tail -3 err.txt)"
[[ -f s.png ]] && check settings-eight-bit "[[ \$(identify -format '%z' s.png) -eq 8 ]]"
finish
