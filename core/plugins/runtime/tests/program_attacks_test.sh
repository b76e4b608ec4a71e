#!/usr/bin/env bash
# The real program with a real Python plugin that attacks it, under Xvfb and openbox with a
# fresh HOME: a burst of ui.popup.show that is never read, a child in a session of its own that
# SIGKILLs the plugin's reaper, and one that SIGSTOPs it. Each time SIGTERM ends the program with
# status 0 (before its exit watchdog), and no process of the plugin is left.
# Run as: xvfb-run -a bash program_attacks_test.sh <plivor> <fixture plugin.py>
set -u
plivor=$(realpath "$1")
fixture="$2"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../../scripts/testlib.sh"
clean_on_exit "$tmp"
mark="program-attacks-$$-$RANDOM"
start_openbox

alive() { [[ -e /proc/$1 ]] && ! grep -q '^[0-9]* (.*) [ZX]' "/proc/$1/stat" 2>/dev/null; }

attack() {  # mode
  local mode=$1 pid
  # A runtime folder of its own: another test's program must not take this start as a second one.
  export HOME="$tmp/$mode" XDG_RUNTIME_DIR="$tmp/$mode/run"
  mkdir -p "$HOME/.plivor/plugins/attacker" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  accept_terms "$HOME/.plivor"
  cp "$fixture" "$HOME/.plivor/plugins/attacker/plugin.py"
  cat >"$HOME/.plivor/plugins/attacker/plivor.json" <<'JSON'
{"id":"attacker","name":"Attacker","version":"1","protocolVersion":1,"runtime":{"exec":null},
 "command":["python3","plugin.py"],"tiles":[{"id":"main","name":"Main"}]}
JSON
  echo "{\"mcp\": {\"port\": $(free_port)}}" >"$HOME/.plivor/config.json"
  PLIVOR_TEST_RUN="$mark" PLIVOR_TEST_MODE="$mode" PLIVOR_TEST_PIDS="$HOME/pids" PLIVOR_TEST_FULL="$HOME/full" "$plivor" >"$HOME/out" 2>&1 &
  pid=$!
  pids+=("$pid")
  if ! wait_for 'log | grep -q "\"plugin running\""' 900; then
    bad "$mode-started" "$(output_end "$HOME/out" 5)"
    return
  fi
  case $mode in
    deaf-burst) wait_for "[[ -e '$HOME/full' ]]" 600 || bad "$mode-full" "the plugin's input never filled" ;;
    kill-reaper)
      wait_for "[[ -s '$HOME/pids' ]]" || bad "$mode-attacked" "no pids"
      read -r child reaper <"$HOME/pids"
      wait_for "! alive $child" 100 && ok "$mode-child-gone" || bad "$mode-child-gone" "child $child outlived its reaper"
      ;;
    stop-reaper)
      wait_for "[[ -s '$HOME/pids' ]]" || bad "$mode-attacked" "no pids"
      read -r child reaper <"$HOME/pids"
      wait_for "grep -q '^[0-9]* (.*) [tT]' /proc/$reaper/stat" 100 || bad "$mode-stopped" "reaper $reaper not stopped"
      ;;
  esac
  orderly_exit "$pid" "$HOME/out"
  log | grep -q 'exit cleanup exceeded its deadline' && bad "$mode-no-watchdog" "the exit watchdog ended it"
  log | grep -q 'did not stop in time; aborting it' && bad "$mode-no-abort" "its lifecycle task was aborted"
  wait_for '[[ $(marked "$mark") == 0 ]]' 50 && ok "$mode-nothing-left" || bad "$mode-nothing-left" "$(marked "$mark") processes left"
}

attack deaf-burst
attack kill-reaper
attack stop-reaper

[[ $fails -eq 0 ]] && echo "program: every attack ends in an orderly exit that leaves nothing"
finish
