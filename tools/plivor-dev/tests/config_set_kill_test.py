#!/usr/bin/env python3
"""Kills `plivor-dev config-set` with SIGKILL while it saves, again and again.

Every kill is aimed at the save: the script watches the data folder and kills the process as soon
as its own temporary file appears (after a random pause of up to 4 ms, so some kills land during the
flush, the rename or the folder flush). After each kill config.json must hold the old or the new
document; after the next start of the store (one more config-set) no temporary file may be left.

Usage: config_set_kill_test.py <plivor-dev> [kills] [lanes]   (default 30 kills over 2 folders;
the kill count of a full run by hand is 300)."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

dev = sys.argv[1]
kills = int(sys.argv[2]) if len(sys.argv) > 2 else 30
lanes = int(sys.argv[3]) if len(sys.argv) > 3 else 2
TEMP = ".config.json.tmp-"
failures = []
lock = threading.Lock()


def fail(text):
    with lock:
        failures.append(text)
        print("FAIL " + text, flush=True)


def margin(folder):
    with open(os.path.join(folder, "config.json"), "rb") as f:
        return json.loads(f.read())["layout"]["margin"]


def temporaries(folder, writer=""):
    return [n for n in os.listdir(folder) if n.startswith(TEMP + writer)]


def config_set(folder, value):
    return subprocess.run([dev, "config-set", folder, "layout.margin", str(value)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)


def lane(folder, count, rng, stats):
    before = margin(folder)
    for i in range(count):
        value = 1 + (before + i) % 60
        if value == before:
            value = 1 + (value % 60)
        child = subprocess.Popen([dev, "config-set", folder, "layout.margin", str(value)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        # Only this writer's own temporary file: the last kill's may still be there.
        while child.poll() is None and not temporaries(folder, f"{child.pid}-") and time.monotonic() < deadline:
            time.sleep(0.0002)
        if child.poll() is None:
            time.sleep(rng.uniform(0, 0.004))
            child.send_signal(signal.SIGKILL)
            stats["killed"] += 1
        child.wait()
        try:
            after = margin(folder)
        except (OSError, ValueError, KeyError) as error:
            fail(f"{folder}: config.json unreadable after kill {i}: {error}")
            return
        if after not in (before, value):
            fail(f"{folder}: margin {after} after kill {i}, expected {before} or {value}")
        stats["left"] = max(stats["left"], len(temporaries(folder)))
        before = after
    # The next start sweeps what the last kills left.
    done = config_set(folder, 61)
    if done.returncode != 0:
        fail(f"{folder}: config-set after the kills failed: {done.stderr.decode(errors='replace')}")
    if margin(folder) != 61:
        fail(f"{folder}: the last config-set did not land")
    if temporaries(folder):
        fail(f"{folder}: temporary files left after the next start: {temporaries(folder)}")


def main():
    root = tempfile.mkdtemp(prefix="plivor-kill-")
    threads, stats = [], []
    for n in range(lanes):
        folder = os.path.join(root, f"lane{n}")
        os.makedirs(folder)
        if config_set(folder, 0).returncode != 0:
            fail("first config-set failed")
            break
        s = {"killed": 0, "left": 0}
        stats.append(s)
        share = kills // lanes + (1 if n < kills % lanes else 0)
        threads.append(threading.Thread(target=lane, args=(folder, share, random.Random(n), s)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    killed = sum(s["killed"] for s in stats)
    left = max((s["left"] for s in stats), default=0)
    print(f"{killed} kills during saves; at most {left} temporary file(s) left between starts", flush=True)
    # Kills that never left a temporary file would not test the sweep at all.
    if killed < kills * 3 // 4 or left == 0:
        fail(f"the kills did not land during saves ({killed} of {kills}, {left} left)")
    subprocess.run(["rm", "-rf", root])
    return 1 if failures else 0


sys.exit(main())
