#!/usr/bin/env python3
"""`plivor-dev providers-bench` with its real peers: a private session bus with the test player
and a user sound server with a null sink. Runs the bench for cpu and memory, for media and for
audio and checks the JSON line it prints (every key, the goal and the verdict) and the paced and
goal lines on stderr; then media with no player, which must say so and exit 1. Nothing here
judges speed: the figures are the bench's to report.

usage: providers_bench_test.py <plivor-dev> <source dir> [--seconds N] [--runs K]
  With --seconds (default 0.3), runs each kind K times (default 1) and prints the bench's lines:
  `providers_bench_test.py build/release/tools/plivor-dev/plivor-dev . --seconds 8 --runs 3`
  measures on this machine with the peers running.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from session_peers import Peers

parser = argparse.ArgumentParser()
parser.add_argument("dev")
parser.add_argument("source")
parser.add_argument("--seconds", default="0.3")
parser.add_argument("--runs", type=int, default=1)
ARGS = parser.parse_args()
FIXTURES = os.path.join(ARGS.source, "core", "providers", "tests", "fixtures")
KEYS = ["kinds", "anchorUs", "sampleUs", "perPluginUs", "ratio", "pluginRatio", "pacedAnchorUs", "pacedRatio",
        "pacedGoal", "pluginGoal", "met"]
failures = []


def check(name, ok, detail=""):
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)[-1500:]))
    if not ok:
        failures.append(name)


def bench(env, kinds):
    return subprocess.run([ARGS.dev, "providers-bench", "--kinds", kinds, "--seconds", ARGS.seconds], env=env,
                          capture_output=True, text=True, timeout=120 + 10 * float(ARGS.seconds))


def check_run(kinds, run, goal):
    lines = run.stdout.splitlines()
    out = json.loads(lines[-1]) if lines else {}
    check(f"{kinds}: exit 0 and one JSON line", run.returncode == 0 and len(lines) == 1, run.stdout + run.stderr)
    check(f"{kinds}: keys", list(out) == KEYS, out)
    check(f"{kinds}: kinds", out.get("kinds") == kinds.split(","), out)
    check(f"{kinds}: goals", out.get("pacedGoal") == goal and out.get("pluginGoal") == 1.5, out)
    numbers = all(isinstance(out.get(k), (int, float)) and out[k] > 0 for k in ("anchorUs", "pacedAnchorUs"))
    check(f"{kinds}: anchors measured", numbers, out)
    verdicts = [line for line in run.stderr.splitlines() if line.startswith("goal: ")]
    met = all(line.endswith(", met") for line in verdicts)
    check(f"{kinds}: two goal lines and the verdict they give", len(verdicts) == 2 and out.get("met") == met,
          run.stderr)
    check(f"{kinds}: the paced anchor is printed", "paced once every 250 ms on a sleeping thread" in run.stderr,
          run.stderr)
    if ARGS.runs > 1 or float(ARGS.seconds) >= 1:
        print(run.stderr.rstrip())
        print(run.stdout.rstrip())


def main():
    tmp = tempfile.mkdtemp(prefix="plivor-bench-test-")
    peers = Peers(tmp)
    try:
        env = peers.env
        peers.start_bus()
        peers.start_sound_server("--load=module-null-sink sink_name=plivor_null")

        run = bench(env, "media")
        check("media with no player says so and exits 1",
              run.returncode == 1 and "needs a media player on the session bus" in run.stderr, run.stderr)

        player = peers.start(["/usr/bin/python3", os.path.join(FIXTURES, "mpris_test_player.py"), "plivora",
                              "--identity", "Bench Player"])
        check("player ready", player.stdout.readline().strip() == "ready")
        for _ in range(ARGS.runs):
            for kinds, goal in (("cpu,memory", 2.0), ("media", 2.0), ("audio", 1.5)):
                check_run(kinds, bench(env, kinds), goal)
    finally:
        peers.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"providers bench: {len(failures)} failed")
    sys.exit(1 if failures else 0)


main()
