#!/usr/bin/env python3
"""`plivor-dev providers network` inside a network namespace of its own, against the kernel's
counters: two veth pairs lead to a second namespace, pvEth0 and pvLoopBack0 each carry about
1 MB/s, and only pvEth0 counts (the other's name marks it as a loopback interface).

Needs `ip netns` and veth (iproute2, root); exits 77 (skipped) with the reason otherwise.
usage: providers_network_test.py <plivor-dev>
"""
import json
import os
import socket
import subprocess
import sys
import threading
import time

DEV = sys.argv[1]
SKIP = 77
tag = str(os.getpid())
ns_a, ns_b = "pvA" + tag, "pvB" + tag


def ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check)


def in_a(*args):
    return ["ip", "netns", "exec", ns_a, *args]


def setup():
    ip("netns", "add", ns_a)
    ip("netns", "add", ns_b)
    for n, (mine, peer) in enumerate([("pvEth0", "pvPeer0"), ("pvLoopBack0", "pvPeer1")]):
        ip("link", "add", mine, "netns", ns_a, "type", "veth", "peer", "name", peer, "netns", ns_b)
        ip("-n", ns_a, "addr", "add", f"10.77.{n}.1/24", "dev", mine)
        ip("-n", ns_b, "addr", "add", f"10.77.{n}.2/24", "dev", peer)
        ip("-n", ns_a, "link", "set", mine, "up")
        ip("-n", ns_b, "link", "set", peer, "up")
    ip("-n", ns_a, "link", "set", "lo", "up")


def teardown():
    for ns in (ns_a, ns_b):
        ip("netns", "del", ns, check=False)


SENDER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
chunk = b"x" * 1000
start = time.monotonic()
for n in range(10**9):  # 1000 datagrams a second on each pair: about 1 MB/s
    for target in ("10.77.0.2", "10.77.1.2"):
        try:
            s.sendto(chunk, (target, 9))
        except OSError:
            pass
    delay = start + (n + 1) / 1000 - time.monotonic()
    if delay > 0:
        time.sleep(delay)
"""

COUNTER = "/sys/class/net/pvEth0/statistics/tx_bytes"


def main():
    if os.geteuid() != 0:
        print("skipped: creating network namespaces needs root")
        return SKIP
    try:
        setup()
    except (OSError, subprocess.CalledProcessError) as e:
        teardown()
        reason = e.stderr.strip() if isinstance(e, subprocess.CalledProcessError) else str(e)
        print(f"skipped: cannot create network namespaces with veth pairs here ({reason})")
        return SKIP
    failures = 0
    sender = subprocess.Popen(in_a(sys.executable, "-c", SENDER))
    readings = []  # (monotonic ms, kernel tx_bytes of pvEth0), read inside the namespace
    stop = threading.Event()

    def read_counter():
        reader = subprocess.Popen(in_a(sys.executable, "-u", "-c",
                                       "import time,sys\nwhile True:\n"
                                       f" print(time.time()*1000, open('{COUNTER}').read().strip(), flush=True)\n"
                                       " time.sleep(0.05)"), stdout=subprocess.PIPE, text=True)
        for line in reader.stdout:
            at, value = line.split()
            readings.append((float(at), int(value)))
            if stop.is_set():
                break
        reader.kill()
        reader.wait()

    counter = threading.Thread(target=read_counter)
    counter.start()
    try:
        time.sleep(0.5)
        run = subprocess.run(in_a(DEV, "providers", "network", "--interval", "1000", "--seconds", "5.5"),
                             capture_output=True, text=True, timeout=60)
    finally:
        stop.set()
        sender.kill()
        sender.wait()
        counter.join()
        teardown()

    events = [json.loads(line) for line in run.stdout.splitlines()]
    ok = len(events) >= 4 and events[0]["data"] == {"rxBytesPerSec": 0, "txBytesPerSec": 0}
    print(("ok" if ok else "FAIL") + " first sample is 0/0: " + (json.dumps(events[0]["data"]) if events else run.stderr))
    failures += not ok

    def counter_at(ms):
        before = [r for r in readings if r[0] <= ms]
        return before[-1] if before else readings[0]

    for previous, event in zip(events[1:], events[2:]):
        (t0, c0), (t1, c1) = counter_at(previous["tsMs"]), counter_at(event["tsMs"])
        kernel = (c1 - c0) / ((t1 - t0) / 1000) if t1 > t0 else 0
        got = event["data"]["txBytesPerSec"]
        ok = kernel > 0 and abs(got - kernel) <= 0.15 * kernel
        print(("ok" if ok else "FAIL") + f" tx {got} B/s against the kernel's {kernel:.0f} B/s")
        failures += not ok
    print(f"providers network: {failures} failed")
    return 1 if failures else 0


sys.exit(main())
