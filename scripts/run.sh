#!/usr/bin/env bash
# Sets up the machine, builds plivor (release) and starts the bar. Without a display it starts
# the bar inside a virtual X server, so the command also works on a machine with no desktop.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
# The CMake build builds the front end it embeds.
cmake --preset release >/dev/null
cmake --build --preset release

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display; starting plivor inside Xvfb (logs in ~/.plivor/logs)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/app/plivor "$@"
fi
exec build/release/app/plivor "$@"
