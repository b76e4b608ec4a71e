#!/usr/bin/env python3
"""Runs the system data providers as a reviewer would: a real Python plugin under
`plivor-dev plugin-run` subscribing to memory, cpu, disk and network, and `plivor-dev providers`
checked against free, df, vmstat and a fake power-supply folder.

usage: providers_test.py <plivor-dev> <source dir>
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEV, SOURCE = sys.argv[1], sys.argv[2]
FIXTURES = os.path.join(SOURCE, "core", "providers", "tests", "fixtures")
failures = []


def check(name, ok, detail=""):
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)


def ordered(text):
    """JSON with every object as a list of (key, value) pairs, so key order can be checked."""
    return json.loads(text, object_pairs_hook=lambda pairs: pairs)


def keys(pairs):
    return [k for k, _ in pairs]


def events(kind, *options, seconds=1.5):
    """The JSON lines `plivor-dev providers` prints for one kind."""
    run = subprocess.run([DEV, "providers", kind, "--seconds", str(seconds), *options],
                         capture_output=True, text=True, timeout=60)
    return [json.loads(line) for line in run.stdout.splitlines()], run


def free_total():
    for line in subprocess.run(["free", "-b"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Mem:"):
            return int(line.split()[1])
    return None


def plugin_run():
    tmp = tempfile.mkdtemp(prefix="plivor-providers-test-")
    data_root = None
    try:
        plugin = os.path.join(tmp, "provider-probe")
        shutil.copytree(os.path.join(FIXTURES, "plugin"), plugin)
        env = dict(os.environ, UV_CACHE_DIR=os.path.join(tmp, "uv-cache"))
        proc = subprocess.Popen([DEV, "plugin-run", plugin, "--seconds", "60"], stdout=subprocess.PIPE,
                                text=True, env=env)
        first = proc.stdout.readline().strip()
        data_root = first.removeprefix("data folder ")
        data = os.path.join(data_root, "data", "provider-probe")
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(data, "done")) and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.1)
        # Read before the stop: the run's end removes its data folder.
        with open(os.path.join(data, "received.jsonl"), encoding="utf-8") as f:
            received = [ordered(line) for line in f if line.strip()]
        proc.send_signal(signal.SIGINT)
        output = proc.communicate(timeout=30)[0]
        check("plugin-run stops in order", proc.returncode == 0 and "status stopped" in output, output[-500:])
        check("plugin-run removes its data folder", not os.path.exists(data_root), data_root)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        if data_root and data_root.startswith(tempfile.gettempdir()):
            shutil.rmtree(data_root, ignore_errors=True)

    answers = {dict(m)["id"]: dict(m) for m in received if "id" in keys(m) and "method" not in keys(m)}
    for rid in ("memory", "cpu", "disk", "network"):
        check(f"subscribe {rid} answered {{}}", answers.get(rid, {}).get("result") == [], str(answers.get(rid)))
    expected_errors = {
        "bad-kind": "unknown provider kind; expected one of: cpu, memory, disk, network, battery, media, audio",
        "bad-interval": "provider.subscribe intervalMs must be 0 (the provider default) or an integer from 250 to 3600000",
        "second-memory": "provider kind is already subscribed; subscribe once per kind",
    }
    for rid, text in expected_errors.items():
        error = dict(answers.get(rid, {}).get("error", []))
        check(f"subscribe {rid} refused", error == {"code": -32602, "message": text}, str(error))

    data = {}
    for m in received:
        m = dict(m)
        if m.get("method") != "provider.data":
            continue
        params = m["params"]
        check("provider.data params are data, kind, tsMs", keys(params) == ["data", "kind", "tsMs"], str(keys(params)))
        data.setdefault(dict(params)["kind"], []).append(dict(params)["data"])
    check("every subscribed kind delivered", set(data) == {"memory", "cpu", "disk", "network"}, str(set(data)))
    if "memory" in data:
        memory = data["memory"][0]
        check("memory keys in declared order",
              keys(memory) == ["usedBytes", "totalBytes", "usagePercent", "swapUsedBytes", "swapTotalBytes"], str(memory))
        check("memory total equals free -b", dict(memory)["totalBytes"] == free_total(), str(memory))
    if "cpu" in data:
        cpu = dict(data["cpu"][0])
        check("cpu keys in declared order", keys(data["cpu"][0]) == ["usagePercent", "perCore", "coreCount", "frequencyMhz"])
        check("cpu core count", cpu["coreCount"] == len(cpu["perCore"]) == os.cpu_count(), str(cpu))
    if "disk" in data:
        check("disk entries in declared order",
              all(keys(e) == ["mountPoint", "usedBytes", "totalBytes", "usagePercent"] for e in data["disk"][0]))
    if "network" in data:
        check("first network sample is 0/0", data["network"][0] == [("rxBytesPerSec", 0), ("txBytesPerSec", 0)],
              str(data["network"][0]))


IGNORED = {"proc", "devfs", "ramfs", "sysfs", "tmpfs", "autofs", "overlay", "devtmpfs", "efivarfs", "squashfs",
           "fuse.portal"}


def disks_match_df():
    for attempt in range(3):  # a mount may come or go between the two readings
        got, _ = events("disk", seconds=0.5)
        df = subprocess.run(["df", "-B1", "--all", "--output=fstype,size,target"], capture_output=True, text=True)
        expected = []
        for line in df.stdout.splitlines()[1:]:
            fstype, size, target = line.split(None, 2)
            if size not in ("-", "0") and fstype.lower() not in IGNORED:
                expected.append([target, int(size)])
        expected.sort(key=lambda e: e[0].encode())
        mine = [[d["mountPoint"], d["totalBytes"]] for d in got[0]["data"]] if got else None
        if mine == expected:
            break
    check("disk list equals df -B1 --all", mine == expected, f"{mine} != {expected}")


def cpu_sample_beside_vmstat():
    """One provider run beside `vmstat 1 5`: the provider's events and vmstat's mean busy share."""
    vmstat = subprocess.Popen(["vmstat", "1", "5"], stdout=subprocess.PIPE, text=True)
    got, _ = events("cpu", "--interval", "1000", seconds=4.5)
    stat = vmstat.communicate(timeout=30)[0].splitlines()
    header = stat[1].split()
    rows = [dict(zip(header, map(int, r.split()))) for r in stat[3:]]  # the first row counts since boot
    vm = sum(100 - r["id"] - r["wa"] for r in rows) / max(len(rows), 1)
    return got, vm


def cpu_under_load():
    busy = subprocess.Popen(["taskset", "-c", "0", sys.executable, "-c", "while True: pass"])
    try:
        # The two readings cover windows up to a second apart; beside a loaded test run the machine's
        # busy share moves by tens of points within a second, so a miscount shows in every attempt
        # while a load swing does not.
        for attempt in range(3):
            got, vm = cpu_sample_beside_vmstat()
            later = got[1:]
            mine = sum(e["data"]["usagePercent"] for e in later) / max(len(later), 1)
            if later and abs(mine - vm) <= 15:
                break
    finally:
        busy.kill()
        busy.wait()
    check("a busy loop on CPU 0 shows in perCore[0]", later and all(e["data"]["perCore"][0] > 80 for e in later),
          str([e["data"]["perCore"][0] for e in got]))
    check("cpu usage within 15 points of vmstat", abs(mine - vm) <= 15, f"{mine:.1f} vs {vm:.1f}")


def batteries():
    got, _ = events("battery", "--power-supply-root", os.path.join(FIXTURES, "power_supply"), seconds=0.5)
    check("battery event", len(got) == 1, str(got))
    if got:
        b = got[0]["data"]["batteries"]
        check("two batteries, 40 % first", [x["chargePercent"] for x in b] == [40.0, 100.0], str(b))
        check("full is not charging", b[1]["state"] == "full" and b[1]["isCharging"] is False, str(b[1]))
        check("one hour to empty", b[0]["timeTillEmpty"] == 3599999.75, str(b[0]))
        check("absent values are null", b[0]["healthPercent"] is None and b[0]["cycleCount"] is None
              and b[0]["timeTillFull"] is None, str(b[0]))
    run = subprocess.run([DEV, "providers", "battery", "--power-supply-root", "/nonexistent/ps", "--seconds", "0.5"],
                         capture_output=True, text=True)
    check("a failing reader warns on stderr",
          'warn sampling failed; tick skipped {"provider":"battery:5000","error":"failed to read battery information: '
          '/nonexistent/ps: No such file or directory"}' in run.stderr and run.stdout == "", run.stderr)


def arguments():
    for args, code, text in [
        (["CPU"], 1, "unknown provider kind; expected one of: cpu, memory, disk, network, battery, media, audio"),
        (["cpu", "--interval", "2000.0"], 1, "provider.subscribe intervalMs must be 0"),
        (["cpu", "--interval", "100"], 1, "provider.subscribe intervalMs must be 0"),
        (["cpu", "--bogus", "1"], 2, "usage: plivor-dev providers"),
    ]:
        run = subprocess.run([DEV, "providers", *args], capture_output=True, text=True, timeout=30)
        check(f"providers {' '.join(args)}", run.returncode == code and text in run.stderr, f"{run.returncode} {run.stderr}")


plugin_run()
batteries()
arguments()
disks_match_df()
cpu_under_load()
print(f"providers: {len(failures)} failed")
sys.exit(1 if failures else 0)
