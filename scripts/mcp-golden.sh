#!/usr/bin/env bash
# Writes the golden files of the published schemas: the tools list from plivor-dev mcp-tools and
# the configuration's schema from plivor-dev config-schema. Run it after a change to a tool
# definition or a record they publish, and review the diff; never edit the files by hand.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dev="${1:-$root/build/ci/tools/plivor-dev/plivor-dev}"
"$dev" mcp-tools > "$root/tools/plivor-dev/tests/golden/mcp-tools.json"
"$dev" config-schema > "$root/tools/plivor-dev/tests/golden/config-schema.json"
echo "wrote tools/plivor-dev/tests/golden/mcp-tools.json and config-schema.json"
