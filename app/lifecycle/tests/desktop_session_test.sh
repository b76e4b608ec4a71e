#!/usr/bin/env bash
# The real program in a desktop session: a private session bus with a panel stand-in
# (sni_probe), Xvfb and openbox, a fresh HOME. Checks that a run from the build folder leaves the
# login settings alone; then, on a copy installed outside it, the single instance, the first-start
# autostart entry, the tray's menu and its "Start at login", "Restart" (five times, leaving no
# <defunct> child) and "Quit" items.
# Run as: dbus-run-session -- xvfb-run -a bash desktop_session_test.sh <plivor> <sni_probe>
set -u
# KEEP=1 keeps the session folder for a look afterwards.
plivor=$(realpath "$1")
probe_bin="$2"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
entry="$HOME/.config/autostart/plivor.desktop"
count() { log | grep -c "$1"; }

start_openbox
start_panel_probe "$probe_bin"

# An MCP port of its own, so another bar on this machine does not share it.
mkdir -p "$HOME/.plivor"
accept_terms "$HOME/.plivor"
port=$(free_port)
echo "{\"mcp\": {\"port\": $port}}" >"$HOME/.plivor/config.json"

# ---- a run from the build folder: no autostart offered, the login settings untouched ----
"$plivor" >"$tmp/build-tree.out" 2>&1 &
dev_run=$!
pids+=($dev_run)
item=$(ask wait)
[[ "$item" == org.kde.StatusNotifierItem-* ]] && ok tray-registered || bad tray-registered "[$item]"
wait_for '[[ $(count "desktop host running") -ge 1 ]]' || bad started "no desktop host line"
row=""
for _ in $(seq 1 100); do
  ask layout >"$tmp/layout"  # not in a pipe: the probe's descriptors are not there
  row=$(sed -n 4p "$tmp/layout")
  [[ -n "$row" ]] && break
  sleep 0.1
done
[[ "$row" == "Start at login||checkmark|0|off" ]] && ok build-tree-item-disabled || bad build-tree-item-disabled "$row"
[[ $(count "start at login is offered to an installed copy only") -eq 1 ]] && ok build-tree-says-why \
  || bad build-tree-says-why "$(log | grep -i autostart | tail -3)"
ask "click Quit" >/dev/null
wait_for "! kill -0 $dev_run" && wait "$dev_run"
[[ ! -e "$HOME/.config/autostart" ]] && ok build-tree-no-entry || bad build-tree-no-entry "$(ls -la "$HOME/.config/autostart")"
! grep -q '"autostartInitialized": true' "$HOME/.plivor/config.json" && ok build-tree-marker-untouched \
  || bad build-tree-marker-untouched "$(cat "$HOME/.plivor/config.json")"

# ---- the copy installed outside the build folder: the program and what lies beside it ----
installed="$tmp/installed"
mkdir -p "$installed"
for part in plivor plivor-reaper plugins sdk tools web-extensions; do
  cp -al "$(dirname "$plivor")/$part" "$installed/" 2>/dev/null || cp -a "$(dirname "$plivor")/$part" "$installed/"
done
plivor="$installed/plivor"

# ---- first start ----
"$plivor" >"$tmp/first.out" 2>&1 &
first=$!
pids+=($first)
wait_for '[[ $(count "desktop host running") -ge 2 ]]' || bad started "no desktop host line"
# The panel lists the build folder's item too: the newest is this start's once its menu answers.
for _ in $(seq 1 300); do
  ask layout >"$tmp/layout"
  [[ $(wc -l <"$tmp/layout") -eq 7 ]] && break
  sleep 0.1
done
expected=$'Settings…|||-2|on\nAbout plivor…|||-2|on\n|separator||-2|on\nStart at login||checkmark|1|on\n|separator||-2|on\nRestart|||-2|on\nQuit|||-2|on'
layout=$(ask layout)
[[ "$layout" == "$expected" ]] && ok tray-menu || bad tray-menu "$layout"
[[ -f "$entry" ]] && ok autostart-entry || bad autostart-entry "missing"
grep -q '"autostartInitialized": true' "$HOME/.plivor/config.json" && ok autostart-initialized || bad autostart-initialized "$(cat "$HOME/.plivor/config.json")"
desktop-file-validate "$entry" && ok entry-valid || bad entry-valid "$(cat "$entry")"
[[ $(sed -n 's/^Exec=//p' "$entry") == "\"$plivor\"" ]] && ok entry-exec || bad entry-exec "$(cat "$entry")"

# ---- a second start hands over and ends ----
start=$(date +%s%N)
"$plivor" >"$tmp/second.out" 2>&1
code=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "second start ended in $ms ms"
[[ $code -eq 0 ]] && ok second-exit-0 || bad second-exit-0 "exit $code"
[[ $(count "handed this start over") -eq 1 && $(count "desktop host running") -eq 2 ]] \
  && ok second-ran-no-setup || bad second-ran-no-setup "$(log | grep -o '"message":"[^"]*"' | tail -5)"
kill -0 "$first" && ok first-still-runs || bad first-still-runs "gone"

# ---- the tray's items ----
ask "click Start at login" >/dev/null
wait_for "[[ ! -e '$entry' ]]" && ok toggle-removes-entry || bad toggle-removes-entry "still there"
row=""
for _ in $(seq 1 50); do
  layout=$(ask layout)
  row=$(sed -n 4p <<<"$layout")
  [[ "$row" == "Start at login||checkmark|0|on" ]] && break
  sleep 0.1
done
[[ "$row" == "Start at login||checkmark|0|on" ]] && ok toggle-clears-check || bad toggle-clears-check "$row"
# The windows' own start-up lines come first: the quit is counted from a log that has settled.
settled() { local n; n=$(log | wc -l); sleep 1; [[ $(log | wc -l) -eq $n ]]; }
wait_for settled 20
lines_before_quit=$(log | wc -l)
ask "click Quit" >/dev/null
wait_for "! kill -0 $first" && { wait "$first"; code=$?; } || code=timeout
[[ "$code" == 0 ]] && ok quit-exit-0 || bad quit-exit-0 "exit $code: $(tail -3 "$tmp/first.out")"
# The exit stops its services before the windows go: nothing fails on its way out.
quit_errors=$(log | tail -n +$((lines_before_quit + 1)) | grep '"level":"ERROR"')
[[ -z "$quit_errors" ]] && ok quit-no-error-line || bad quit-no-error-line "$quit_errors"

# ---- the next start keeps the user's choice; after kill -9 the next start runs ----
"$plivor" >"$tmp/third.out" 2>&1 &
third=$!
pids+=($third)
wait_for '[[ $(count "desktop host running") -ge 3 ]]' && ok restart-after-quit || bad restart-after-quit "no second run"
[[ ! -e "$entry" ]] && ok removed-entry-stays-removed || bad removed-entry-stays-removed "written again"
kill -9 "$third"
wait "$third" 2>/dev/null
"$plivor" --restart-probe >"$tmp/fourth.out" 2>&1 &
fourth=$!
pids+=($fourth)
wait_for '[[ $(count "desktop host running") -ge 4 ]]' && ok start-after-kill-9 || bad start-after-kill-9 "$(output_end "$tmp/fourth.out")"

# ---- Restart, five times: the same process runs the program again, with its arguments ----
menu_ready() {  # the newest item is the running start's once its menu answers
  for _ in $(seq 1 300); do
    # Not in a subshell: the probe's descriptors are not there.
    ask layout >"$tmp/layout"
    [[ $(wc -l <"$tmp/layout") -eq 7 ]] && return 0
    sleep 0.1
  done
  return 1
}
menu_ready || bad restart-menu "before the first restart: $(cat "$tmp/layout")"
fds_before=$(ls /proc/$fourth/fd | wc -l)
for round in 1 2 3 4 5; do
  ask "click Restart" >/dev/null
  runs=$((4 + round))
  wait_for "[[ \$(count 'desktop host running') -ge $runs ]]" || { bad restart-runs-again "round $round: $(output_end "$tmp/fourth.out")"; break; }
  menu_ready || { bad restart-menu "round $round: no menu"; break; }
done
[[ $(count "desktop host running") -ge 9 ]] && ok restart-runs-again
[[ $(count "restarting plivor") -eq 5 ]] && kill -0 "$fourth" && ok restart-same-process || bad restart-same-process "gone"
# Nothing a run started is left unreaped by the runs after it.
defunct=$(ps -o pid=,stat=,comm= --ppid "$fourth" | awk '$2 ~ /^Z/')
[[ -z "$defunct" ]] && ok restart-no-defunct || bad restart-no-defunct "$defunct"
[[ $(tr '\0' ' ' </proc/$fourth/cmdline) == "$plivor --restart-probe " ]] && ok restart-arguments || bad restart-arguments "$(tr '\0' ' ' </proc/$fourth/cmdline)"
sleep 1
fds_after=$(ls /proc/$fourth/fd | wc -l)  # nothing of the first run is carried over
(( fds_after <= fds_before + 4 )) && ok restart-no-descriptors-kept || bad restart-no-descriptors-kept "$fds_before -> $fds_after"
kill -TERM "$fourth"
wait "$fourth"
code=$?
[[ $code -eq 0 ]] && ok term-exit-0 || bad term-exit-0 "exit $code"
exit $fails
