#!/usr/bin/env bash
# One short round of the idle bench under openbox: the real program with its plugin and the floor
# each start, map a window and paint the tile, open the settings window from the gear, close it and
# open it again, and every row prints one JSON line with both programs' numbers, their ratio and
# the load average. Speed is not checked here.
# Run as: xvfb-run -a -s "-screen 0 1920x1080x24" bash idle_bench_smoke_test.sh <bench> <plivor>
set -u
bench=$(realpath "$1")
plivor=$(realpath "$2")
root=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../../scripts/testlib.sh"
clean_on_exit "$root"
fresh_user "$root"
start_openbox
wait_for wm_running 100 || bad openbox-ready "no window manager after 10 s"
timeout 100 "$bench" --plivor "$plivor" --rounds 1 --seconds 1 --settle 0 --rates 0,2 >"$root/rows.json" 2>"$root/bench.err"
code=$?
expect_eq bench-exit "$code" 0
[[ $code -eq 0 ]] || tail -5 "$root/bench.err"
shape=$(python3 - "$root/rows.json" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
names = [r.get("row") for r in rows]
problems = [] if names == ["rest", "2Hz", "firstPaint", "map", "pss", "settingsOpen", "settingsAgain"] else ["rows %s" % names]
for r in rows:
    for key in ("plivor", "floor", "load"):
        if not isinstance(r.get(key), (int, float)) or r[key] < 0:
            problems.append("%s: %s is %r" % (r.get("row"), key, r.get(key)))
    if r.get("ratio") is not None and not isinstance(r["ratio"], (int, float)):
        problems.append("%s: ratio is %r" % (r.get("row"), r["ratio"]))
    if r.get("row") in ("firstPaint", "map", "pss", "settingsOpen", "settingsAgain") and not (r["plivor"] > 0 and r["floor"] > 0):
        problems.append("%s: a program measured nothing" % r["row"])
print("; ".join(problems) or "ok")
PY
)
expect_eq row-shape "$shape" ok
# Every start reports its own figures as it ends: two rates, two programs.
expect_eq start-lines "$(grep -cE '^  map [0-9]+ ms, paint [0-9]+ ms, cpu [0-9.]+ ms$' "$root/bench.err")" 4
# The settings window opened twice from the bar's gear in each program: its page drawn both times.
expect_eq settings-lines "$(grep -cE '^  settings map [0-9]+ ms, painted [0-9]+ ms; again map [0-9]+ ms, painted [0-9]+ ms$' "$root/bench.err")" 2
finish
