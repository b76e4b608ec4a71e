#!/usr/bin/env bash
# Writes the golden file of the tools list from plivor-dev mcp-tools. Run it after a change to a
# tool definition or a record it publishes, and review the diff; never edit the file by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dev="${1:-$root/build/ci/tools/plivor-dev/plivor-dev}"
"$dev" mcp-tools > "$root/tools/plivor-dev/tests/golden/mcp-tools.json"
echo "wrote tools/plivor-dev/tests/golden/mcp-tools.json"
