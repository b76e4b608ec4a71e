"""Start-up and native memory of the whole program beside the bare host, in one run.

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 app/lifecycle/bench/startup_bench.py \
        build/release/app/plivor build/release/app/host/host_startup_bench [--runs 5]

Each run starts, in turn and as fresh processes:
- the bare host: the host's start-up benchmark program, the shell's own build in four windows
  over a stub back end;
- plivor itself with a fresh HOME: setup, the supervisor and five idle exec plugins.
For both it takes the time from the start of the process to the bar's page loaded, and the unique
set size of the native process (its private pages, the web processes left out) once the start
has settled (plivor: its five plugins running). It prints the medians and whether plivor stays
within 1.1 times the bare host's time and its USS plus 10 MB.
"""
import datetime, json, os, shutil, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests"))
from plivor_logs import ended, log_lines  # noqa: E402

plivor, bare = (os.path.abspath(a) for a in sys.argv[1:3])
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
plugin_py = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../core/plugins/supervisor/tests/fixtures/plugin.py")
ticks = os.sysconf("SC_CLK_TCK")


def started_wall(pid):
    """The process's start as wall-clock seconds (its start tick, as the host bench counts it)."""
    text = open(f"/proc/{pid}/stat").read()
    start = int(text[text.rfind(")") + 2:].split()[19]) / ticks
    return time.time() - (time.clock_gettime(time.CLOCK_BOOTTIME) - start)


def uss_kib(pid):
    total = 0
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def wall(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()


def run_bare():
    out = subprocess.run([bare, "--one", "plivor"], capture_output=True, text=True, timeout=120)
    result = json.loads(out.stdout.strip().splitlines()[-1])
    return result["stages"]["bar"]["loaded"], result["nativeUssKib"]


def run_plivor(tmp, i):
    home = os.path.join(tmp, f"home-{i}")
    plugins = os.path.join(home, ".plivor/plugins")
    for n in range(5):
        folder = os.path.join(plugins, f"idle-{n}")
        os.makedirs(folder)
        json.dump({"id": f"idle-{n}", "name": f"Idle {n}", "version": "1.0.0", "protocolVersion": 1, "runtime": "exec",
                   "command": ["python3", "plugin.py"], "tiles": [{"id": "main", "name": "Main"}]},
                  open(os.path.join(folder, "plivor.json"), "w"))
        shutil.copy(plugin_py, os.path.join(folder, "plugin.py"))
    run = os.path.join(tmp, f"run-{i}")
    os.makedirs(run, mode=0o700)
    # A port of its own: another bar on this machine must not turn this start into a failed bind.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    json.dump({"mcp": {"port": port}}, open(os.path.join(home, ".plivor/config.json"), "w"))
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               NO_AT_BRIDGE="1", PLIVOR_LOG="info,plivor::host=debug")
    proc = subprocess.Popen([plivor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        began = started_wall(proc.pid)
        deadline = time.monotonic() + 120
        loaded = None
        while time.monotonic() < deadline:
            lines = log_lines(home)
            bar = [l for l in lines if l["fields"].get("message") == "page loaded" and l["fields"].get("window") == "bar"]
            running = {l["fields"].get("plugin") for l in lines if l["fields"].get("message") == "plugin running"}
            if bar and len(running) >= 5:
                loaded = (wall(bar[0]["timestamp"]) - began) * 1000
                break
            time.sleep(0.05)
        if loaded is None:
            raise SystemExit("plivor did not load its bar with five plugins running")
        time.sleep(1)  # as the host bench lets memory settle
        return loaded, uss_kib(proc.pid)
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
    print(f"{name:<7} exec to the bar's page loaded: median {med[name]:.0f} ms (max {max(times[name]):.0f}); "
          f"native USS median {mem[name]:.1f} MiB")
time_ok = med["plivor"] <= 1.1 * med["bare"]
mem_ok = mem["plivor"] <= mem["bare"] + 10
print(f"plivor / bare time: {med['plivor'] / med['bare']:.2f}x (limit 1.10) {'ok' if time_ok else 'OVER'}; "
      f"USS +{mem['plivor'] - mem['bare']:.1f} MiB (limit +10) {'ok' if mem_ok else 'OVER'}; {runs} runs each")
sys.exit(0 if time_ok and mem_ok else 1)
