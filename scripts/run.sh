#!/usr/bin/env bash
# Sets up the machine, builds what the bar needs to run (release) and starts it. Without a display
# it starts the bar inside a virtual X server, so the command also works on a machine with no
# desktop.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
source scripts/build_env.sh

# The program and the helper it starts at run time (the reaper each plugin runs under); the
# program's build builds the front end it embeds. No test, benchmark or developer tool.
targets=(plivor plivor-reaper)
log="$here/build/release/run-build.log"
mkdir -p "$(dirname "$log")"
exec 3>"$log"
echo "run: building ${targets[*]} in the release configuration; the build's output goes to $log"
build() {
  cmake --preset release && cmake --build --preset release --target "${targets[@]}"
}
# The log takes every line; a terminal also sees the build's progress on one line.
if ! build 2>&1 | while IFS= read -r line; do
  printf '%s\n' "$line" >&3
  if [[ -t 1 && "$line" =~ ^\[([0-9]+/[0-9]+)\] ]]; then printf '\rrun: building [%s]' "${BASH_REMATCH[1]}"; fi
done; then
  [[ -t 1 ]] && echo
  echo "run: the build failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
exec 3>&-
[[ -t 1 ]] && echo
echo "run: built build/release/app/plivor"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display; starting plivor inside Xvfb (logs in ~/.plivor/logs)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/app/plivor "$@"
fi
echo "run: starting plivor (logs in ~/.plivor/logs)"
exec build/release/app/plivor "$@"
