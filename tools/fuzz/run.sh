#!/usr/bin/env bash
# Long fuzzing runs, outside CI: builds the `fuzz` preset (clang 19, libFuzzer, every library
# instrumented for coverage) and runs each fuzz target for the given number of seconds on a
# working corpus under build/fuzz/corpus/<target>, started from the target's seed folder (which
# is never written). A crash stops the run with libFuzzer's report and the crashing input.
#
#   bash tools/fuzz/run.sh [seconds per target, default 60] [name filter, default every target]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-60}"
filter="${2:-}"
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j3
list="$here/build/fuzz/fuzz-targets.txt"
while read -r binary seeds; do
  name="$(basename "$binary")"
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  corpus="$here/build/fuzz/corpus/$name"
  artifacts="$here/build/fuzz/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $name for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" \
    -print_final_stats=1 "$corpus" "$seeds"
done <"$list"
echo "fuzz: done"
