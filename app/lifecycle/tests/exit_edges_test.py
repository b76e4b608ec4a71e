"""The real plivor under Xvfb and openbox with real plugins at their worst.

1. One that ignores its shutdown request and SIGTERM, and one whose grandchild calls setsid(),
   writes its pid, kills the plugin's reaper and then execs, with an environment of its own, a
   process that ignores TERM and HUP: SIGTERM ends the program with 0 within 4 s, and nothing of
   either plugin is left.
2. One that ignores shutdown and hands its standard output and error to a process outside its
   tree, which holds them open: the exit waits out the shutdown answer (3 s) and the output's
   drain (1 s), nothing more.
3. The pointer resting over the bar, and the stop coming while the bar settles a change of its
   size (its reservation is applied a moment later, on the window thread the exit holds): each
   of several stops takes its plugins' time and no more, with no plugin and with one that
   ignores shutdown.

Run as: xvfb_run.sh python3 exit_edges_test.py <plivor>
"""
import json, os, shutil, socket, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plivor_logs import ended, log_lines, messages, wait_for  # noqa: E402

plivor = os.path.abspath(sys.argv[1])
fails = 0
MARK = "plivor-exit-edges-%d" % os.getpid()


def check(name, ok, detail=""):
    global fails
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)), flush=True)
    fails += 0 if ok else 1


def marked():
    """Live processes whose command line carries this run's mark."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and MARK.encode() in open("/proc/%s/cmdline" % pid, "rb").read():
                if open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[0] != "Z":
                    found.append(int(pid))
        except OSError:
            pass
    return found


PLUGIN = r'''
import json, os, signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
msg = json.loads(sys.stdin.readline())
sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": {"commands": []}}) + "\n")
sys.stdout.flush()
if sys.argv[1] == "hand-out":
    import socket
    with socket.socket(socket.AF_UNIX) as holder:
        holder.connect(sys.argv[3])
        socket.send_fds(holder, [b"x"], [1, 2])
if sys.argv[1] == "escape" and not os.path.exists(sys.argv[3]):
    reaper = os.getppid()
    if os.fork() == 0:
        if os.fork() == 0:
            os.setsid()
            with open(sys.argv[3], "w") as f:
                f.write(str(os.getpid()))
            os.kill(reaper, signal.SIGKILL)
            code = "import signal, time\nfor s in (signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_IGN)\ntime.sleep(600)"
            os.execve(sys.executable, [sys.executable, "-c", code, sys.argv[2]], {})
        os._exit(0)
for line in sys.stdin:  # answers pings, ignores shutdown
    m = json.loads(line)
    if m.get("method") == "ping":
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": m["id"], "result": {}}) + "\n")
        sys.stdout.flush()
time.sleep(600)
'''

tmp = tempfile.mkdtemp(prefix="plivor-exit-edges-")
openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
proc = None


def settled(home):
    """The default moment of the stop: the pages loaded and the plugins did their worst."""
    time.sleep(2)


def exit_time(name, modes, ready, moment=settled):
    """Starts plivor with a plugin per mode, and gives the time SIGTERM takes to end it; `moment`
    (given the plugins' HOME) returns when the stop is due."""
    global proc
    home = os.path.join(tmp, name)
    run = os.path.join(tmp, name + "-run")
    plugins = os.path.join(home, ".plivor/plugins")
    os.makedirs(plugins)
    os.makedirs(run, mode=0o700)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    json.dump({"mcp": {"port": port}}, open(os.path.join(home, ".plivor/config.json"), "w"))
    for plugin, (mode, where) in modes.items():
        folder = os.path.join(plugins, plugin)
        os.makedirs(folder)
        json.dump({"id": plugin, "name": plugin, "version": "1.0.0", "protocolVersion": 1, "runtime": "exec",
                   "command": ["python3", "plugin.py", mode, MARK, where], "tiles": [{"id": "main", "name": "Main"}]},
                  open(os.path.join(folder, "plivor.json"), "w"))
        open(os.path.join(folder, "plugin.py"), "w").write(PLUGIN)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME="")
    env.pop("PLIVOR_UV", None)
    proc = subprocess.Popen([plivor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    running = lambda: {l["fields"].get("plugin") for l in messages(home, "plugin running")}
    check(name + "-plugins-running", wait_for(lambda: running() >= set(modes) and ready()), running())
    # The three windows' pages loaded, and the plugins did their worst: the exit alone is timed.
    probed = ("webview is MISSING", "webview supports every feature")  # each page's feature probe
    pages = lambda: [l for l in log_lines(home) if l.get("fields", {}).get("message", "").startswith(probed)]
    check(name + "-pages-loaded", wait_for(lambda: len(pages()) >= 3, 60), len(pages()))
    moment(home)
    began = time.monotonic()
    code = ended(proc, 30)
    took = time.monotonic() - began
    check(name + "-exit-0", code == 0, code)
    return took


try:
    # ---- 1: shutdown ignored, a grandchild escaped ----
    pid_file = os.path.join(tmp, "grandchild.pid")  # outside the plugin folders the program watches
    took = exit_time("escape", {"ignores-shutdown": ("deaf", pid_file), "escapes": ("escape", pid_file)},
                     lambda: os.path.exists(pid_file))
    print("SIGTERM with a plugin that ignores shutdown ended in %.2f s" % took, flush=True)
    check("exit-within-4s", took < 4, took)
    check("nothing-left", wait_for(lambda: not marked(), 2), marked())

    # ---- 2: the output held open outside the plugin's tree ----
    holder = socket.socket(socket.AF_UNIX)
    holder.bind(os.path.join(tmp, "holder.sock"))
    holder.listen(1)
    held = []
    threading.Thread(target=lambda: held.append(socket.recv_fds(holder.accept()[0], 1, 2)), daemon=True).start()
    took = exit_time("held", {"hands-out": ("hand-out", holder.getsockname())}, lambda: bool(held))
    print("SIGTERM with a plugin whose output is held open ended in %.2f s" % took, flush=True)
    check("held-output-exit-within-5s", took < 5, took)

    # ---- 3: the pointer over the bar, the stop while the bar settles a new size ----
    # The bar sits at the bottom edge, centred, whatever its width.
    subprocess.run(["xdotool", "mousemove", "960", "1060"], check=True)
    resized = "bar surface resized to content"

    def while_resizing(home):
        """Toggles the full-width bar's largest width in the configuration and returns as soon as
        the bar has taken the new size: its reservation follows a moment later."""
        config_path = os.path.join(home, ".plivor/config.json")
        config = json.load(open(config_path))
        before = len(messages(home, resized))
        limit = 1000 if config.get("layout", {}).get("maxWidth", 0) == 0 else 0
        config["layout"] = dict(config.get("layout", {}), width="full", maxWidth=limit)
        json.dump(config, open(config_path + ".new", "w"))
        os.replace(config_path + ".new", config_path)
        end = time.monotonic() + 20
        while len(messages(home, resized)) == before and time.monotonic() < end:
            time.sleep(0.01)
        check("resized-before-stop", len(messages(home, resized)) > before, home)

    os.environ["PLIVOR_LOG"] = "info,plivor::surfaces::bar=debug"
    # The fault was a 5 s wait: 3 s is far below it and far above a stop without plugins; with one
    # that ignores shutdown the stop waits its 3 s answer and the output's drain.
    for run, (modes, bound) in enumerate([({}, 3), ({}, 3), ({}, 3), ({"deaf": ("deaf", "")}, 5),
                                          ({"deaf": ("deaf", "")}, 5)]):
        took = exit_time("over-bar-%d" % run, modes, lambda: True, while_resizing)
        print("SIGTERM with the pointer over a resizing bar and %d plugins ended in %.2f s" % (len(modes), took),
              flush=True)
        check("over-bar-%d-exit-within-%ds" % (run, bound), took < bound, took)
    check("over-bar-nothing-left", wait_for(lambda: not marked(), 2), marked())
finally:
    for pid in marked():
        os.kill(pid, 9)
    if proc and proc.poll() is None:
        proc.kill()
    openbox.terminate()
    openbox.wait()
    if not fails:
        shutil.rmtree(tmp, ignore_errors=True)
print("ok" if not fails else "%d failures (folder %s)" % (fails, tmp))
sys.exit(1 if fails else 0)
