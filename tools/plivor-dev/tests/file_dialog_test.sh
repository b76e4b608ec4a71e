#!/usr/bin/env bash
# plivor-dev file-dialog under openbox: the save chooser shows with the proposed name; a typed
# path and Enter prints it as JSON; Escape prints null. The settings form: a theme copy named
# without extension gets ".json", and an unknown purpose is refused before any dialog. Run inside
# xvfb-run as:
# bash file_dialog_test.sh <plivor-dev>
set -u
dev=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" GTK_USE_PORTAL=0 NO_AT_BRIDGE=1
mkdir -p "$HOME/chosen"
start_openbox

dialog_window() { xdotool search --onlyvisible --name '^Save$' 2>/dev/null | head -1; }
dialog_args=(save "plivor Theme" json mine.json)
run_dialog() {  # keys...: the dialog's output once the keys were typed into it
  "$dev" file-dialog "${dialog_args[@]}" >"$tmp/out" 2>"$tmp/err" &
  local pid=$!
  pids+=("$pid")
  if ! wait_for '[[ -n "$(dialog_window)" ]]'; then
    echo "no chooser appeared"; cat "$tmp/err"; return
  fi
  local win
  win=$(dialog_window)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  sleep 0.5
  "$@"
  wait_for '! kill -0 '"$pid"' 2>/dev/null' 100
  cat "$tmp/out"
}

shot="$tmp/shown.png"
typed() {  # path: replaces the proposed name with it and accepts
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}
shown_then_typed() {
  import -window root "$shot" 2>/dev/null
  typed "$HOME/chosen/mine.json"
}
out=$(run_dialog shown_then_typed)
expect_eq typed-path "$out" "\"$HOME/chosen/mine.json\""
check chooser-shown '[[ -s "$shot" ]]'
out=$(run_dialog xdotool key Escape)
expect_eq escape "$out" "null"

dialog_args=(themeSave mine.json)
out=$(run_dialog typed "$HOME/chosen/my theme")
expect_eq theme-copy-extension "$out" "\"$HOME/chosen/my theme.json\""
out=$(run_dialog xdotool key Escape)
expect_eq theme-copy-cancel "$out" "null"
out=$("$dev" invoke settings choose_settings_file '{"purpose":"x"}' 2>&1)
expect_eq unknown-purpose "$out" \
  'error: invalid args `purpose` for command `choose_settings_file`: unknown variant `x`, expected one of `themeImport`, `themeSave`, `pluginZip`, `shortcutFile`, `shortcutFolder`'
finish
