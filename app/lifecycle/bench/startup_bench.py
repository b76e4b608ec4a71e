"""Start-up and native memory of the whole program beside the bare host, in one run.

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 app/lifecycle/bench/startup_bench.py \
        build/release/app/plivor build/release/app/host/host_startup_bench [--runs 5]

Each run starts, in turn and as fresh processes:
- the bare host: the host's start-up benchmark program, the shell's own build in four windows
  over a stub back end;
- plivor itself with a fresh HOME: setup, the supervisor and five idle exec plugins.
For both it takes the time from the start of the process to the bar's page loaded, and the unique
set size of the native process (its private pages, the web processes left out) once the start
has settled (plivor: its five plugins running). It prints the medians with their ranges, each
round's time ratio and the machine's load, and whether plivor stays within 1.1 times the bare
host's time and its USS plus 10 MB. Measure the release preset's build: its link lays out the
start-up code (startup_order.py), which the USS figure depends on.
"""
import json, os, shutil, statistics, subprocess, sys, tempfile, time

from bench_start import ended, start, started_wall, wait_started

plivor, bare = (os.path.abspath(a) for a in sys.argv[1:3])
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5

def uss_kib(pid):
    total = 0
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def run_bare():
    out = subprocess.run([bare, "--one", "plivor"], capture_output=True, text=True, timeout=120)
    result = json.loads(out.stdout.strip().splitlines()[-1])
    return result["stages"]["bar"]["loaded"], result["nativeUssKib"]


def run_plivor(tmp, i):
    proc, home = start([plivor], tmp, i)
    try:
        began = started_wall(proc.pid)
        loaded = wait_started(home, 120)
        if loaded is None:
            raise SystemExit("plivor did not load its bar with five plugins running")
        time.sleep(1)  # as the host bench lets memory settle
        return (loaded - began) * 1000, uss_kib(proc.pid)
    finally:
        ended(proc, 30)


tmp = tempfile.mkdtemp(prefix="plivor-startup-bench-")
times = {"bare": [], "plivor": []}
uss = {"bare": [], "plivor": []}
try:
    for i in range(runs):
        for name, run in (("bare", run_bare), ("plivor", lambda: run_plivor(tmp, i))):
            t, u = run()
            times[name].append(t)
            uss[name].append(u)
finally:
    shutil.rmtree(tmp, ignore_errors=True)

med = {k: statistics.median(v) for k, v in times.items()}
mem = {k: statistics.median(v) / 1024 for k, v in uss.items()}
for name in ("bare", "plivor"):
    print(f"{name:<7} exec to the bar's page loaded: median {med[name]:.0f} ms ({min(times[name]):.0f}-{max(times[name]):.0f}); "
          f"native USS median {mem[name]:.1f} MiB ({min(uss[name]) / 1024:.1f}-{max(uss[name]) / 1024:.1f})")
# Each round starts both back to back, so a round's ratio sees the same load on the machine.
ratios = sorted(p / b for p, b in zip(times["plivor"], times["bare"]))
print(f"per-round time ratio: {ratios[0]:.2f}-{ratios[-1]:.2f} (quartiles {ratios[len(ratios) // 4]:.2f}, "
      f"{ratios[(3 * len(ratios)) // 4]:.2f}); load average at the end {os.getloadavg()[0]:.1f}")
time_ok = med["plivor"] <= 1.1 * med["bare"]
mem_ok = mem["plivor"] <= mem["bare"] + 10
print(f"plivor / bare time: {med['plivor'] / med['bare']:.2f}x (limit 1.10) {'ok' if time_ok else 'OVER'}; "
      f"USS +{mem['plivor'] - mem['bare']:.1f} MiB (limit +10) {'ok' if mem_ok else 'OVER'}; {runs} runs each")
sys.exit(0 if time_ok and mem_ok else 1)
