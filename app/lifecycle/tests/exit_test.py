"""The real plivor under Xvfb and openbox with a fresh HOME and real Python plugins.

1. It writes the default config.json, its plugins reach "plugin running", SIGTERM ends it with 0,
   no ERROR line logged from the signal on (but for a default port another bar holds) and no
   plugin process left.
2. A deactivation of a plugin that never answers `initialize`, with a second such plugin, and
   SIGTERM at once: the exit still ends with 0 within the supervisor's bounds.
3. The MCP server listens on the configured port and logs where; a port already taken is logged
   and the program runs on without it.
4. A clean-up held past 15 s (the probe: plugin processes with children of their own under the
   real watchdog) ends with 1 about 15.2 s after the exit began, the watchdog's line in the log
   and no process of any plugin group left.

Run as: xvfb-run -a python3 exit_test.py <plivor> <template plugin> <watchdog_probe> [shot.png]
"""
import datetime, json, os, shutil, signal, socket, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plivor_logs import ended, log_lines, messages, wait_for  # noqa: E402

plivor, template, probe = (os.path.abspath(a) for a in sys.argv[1:4])
shot = sys.argv[4] if len(sys.argv) > 4 else None
fails = 0


def check(name, ok, detail=""):
    global fails
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)), flush=True)
    fails += 0 if ok else 1


def processes_under(root):
    """Processes whose command line or working folder lies in the test's folder."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            cmd = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if root in cmd or cwd.startswith(root):
            found.append((int(pid), cmd))
    return found


def hanging_plugin(plugins, pid):
    """An exec plugin that never answers, with a child of its own in its group."""
    folder = os.path.join(plugins, pid)
    os.makedirs(folder)
    json.dump({"id": pid, "name": pid, "version": "1.0.0", "protocolVersion": 1, "runtime": "exec",
               "command": ["python3", "hang.py"], "tiles": [{"id": "main", "name": "Main"}]},
              open(os.path.join(folder, "plivor.json"), "w"))
    open(os.path.join(folder, "hang.py"), "w").write(
        "import subprocess, sys, time\n"
        "subprocess.Popen(['sleep', '1000'])\n"
        "sys.stdin.read()\n"  # never answers; ends only when killed
        "time.sleep(1000)\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(tmp, name, mcp_port=None):
    """A fresh HOME; its config.json holds only an MCP port of its own (another bar on this
    machine must not share it) unless the run writes the first config.json itself."""
    home = os.path.join(tmp, name)
    run = os.path.join(tmp, name + "-run")
    os.makedirs(home)
    if mcp_port:
        os.makedirs(os.path.join(home, ".plivor"))
        json.dump({"mcp": {"port": mcp_port}}, open(os.path.join(home, ".plivor/config.json"), "w"))
    os.makedirs(run, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME="")
    env.pop("PLIVOR_UV", None)
    return home, env


tmp = tempfile.mkdtemp(prefix="plivor-exit-")
openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    # ---- 1: a normal run ended by SIGTERM ----
    home, env = start(tmp, "normal")
    plugins = os.path.join(home, ".plivor/plugins")
    os.makedirs(plugins)
    shutil.copytree(template, os.path.join(plugins, "folder-watch"))
    second = os.path.join(plugins, "second-watch")
    shutil.copytree(template, second)
    manifest = json.load(open(os.path.join(second, "plivor.json")))
    manifest["id"] = "second-watch"
    json.dump(manifest, open(os.path.join(second, "plivor.json"), "w"))
    proc = subprocess.Popen([plivor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    running = lambda: {l["fields"].get("plugin") for l in messages(home, "plugin running")}
    check("plugins-running", wait_for(lambda: running() >= {"folder-watch", "second-watch"}), running())
    check("default-config", os.path.isfile(os.path.join(home, ".plivor/config.json")))
    if shot:
        subprocess.run(["import", "-window", "root", shot], check=False)
    before = processes_under(home)
    check("plugin-processes-seen", any("plugin.py" in c for _, c in before), before)
    began = time.monotonic()
    exit_began = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")
    code = ended(proc, 30)
    err = proc.stderr.read().decode(errors="replace")
    check("sigterm-exit-0", code == 0, f"{code} {err[-2000:]}")
    took = time.monotonic() - began
    print("SIGTERM with two plugins ended in %.2f s" % took, flush=True)
    check("sigterm-quick", took < 12, took)
    check("no-plugin-left", wait_for(lambda: not processes_under(home), 5), processes_under(home))
    # The exit stops its services before the windows go: nothing fails on its way out. The MCP
    # server's bind is a start-up step that a loaded machine can run after the signal; on the
    # default port it fails while another bar on this machine (the user's, another checkout's
    # tests) holds that port, which says nothing of the exit.
    port_held = lambda l: l["fields"].get("message") == "failed to start the MCP server" and \
        "127.0.0.1:7627: Address already in use" in l["fields"].get("error", "")
    errors = [l for l in log_lines(home)
              if l.get("level") == "ERROR" and l.get("timestamp", "")[:26] >= exit_began and not port_held(l)]
    check("sigterm-no-error-line", not errors, errors)

    # ---- 2: a shutdown that hangs past the watchdog's deadline ----
    home, env = start(tmp, "hang", free_port())
    plugins = os.path.join(home, ".plivor/plugins")
    os.makedirs(plugins)
    hanging_plugin(plugins, "hang-a")
    hanging_plugin(plugins, "hang-b")
    proc = subprocess.Popen([plivor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    starting = lambda: {l["fields"].get("plugin") for l in messages(home, "starting plugin")}
    check("hang-started", wait_for(lambda: starting() >= {"hang-a", "hang-b"}), starting())
    check("hang-children", wait_for(lambda: sum("sleep 1000" in c for _, c in processes_under(home)) >= 2, 30))
    config = os.path.join(home, ".plivor/config.json")
    doc = json.load(open(config))
    doc["pluginsDeactivated"] = ["hang-a"]
    open(config, "w").write(json.dumps(doc))
    wait_for(lambda: messages(home, "plugin deactivated via config") or
             any("hang-a" in json.dumps(l) and "deactiv" in json.dumps(l) for l in log_lines(home)), 5)
    began = time.monotonic()
    code = ended(proc, 40)
    check("hang-sigterm-exit-0", code == 0, code)
    check("hang-no-group-left", wait_for(lambda: not processes_under(home), 5), processes_under(home))

    # ---- the MCP server: listening on its port; a port already taken leaves the program running ----
    for name, taken in (("mcp", False), ("mcp-taken", True)):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        port = holder.getsockname()[1]
        if taken:
            holder.listen()
        else:
            holder.close()
        home, env = start(tmp, name, port)
        proc = subprocess.Popen([plivor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        want = "failed to start the MCP server" if taken else f"MCP server listening at http://127.0.0.1:{port}/mcp"
        check(name + "-line", wait_for(lambda: messages(home, want), 60),
              [l["fields"]["message"] for l in log_lines(home)][-5:])
        if not taken:
            check("mcp-addr", messages(home, want)[0]["fields"].get("addr") == f"127.0.0.1:{port}", messages(home, want))
            probe_socket = socket.create_connection(("127.0.0.1", port), timeout=5)
            probe_socket.close()
        check(name + "-keeps-running", wait_for(lambda: messages(home, "desktop host running"), 60) and proc.poll() is None)
        code = ended(proc, 30)
        holder.close()
        check(name + "-exit-0", code == 0, code)

    # ---- 3: a clean-up that never ends ----
    home, env = start(tmp, "watchdog")
    hanging_plugin(home, "probe")
    proc = subprocess.Popen([probe, os.path.join(home, ".plivor"), "python3", os.path.join(home, "probe/hang.py")],
                            env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    check("probe-started", proc.stdout.readline().strip() == "watchdog started")
    began = time.monotonic()
    check("probe-children", wait_for(lambda: sum("sleep 1000" in c for _, c in processes_under(home)) >= 2, 10))
    code = ended(proc, 40, None)
    took = time.monotonic() - began
    check("watchdog-exit-1", code == 1, code)
    check("watchdog-about-15.2s", 15.0 <= took <= 16.5, took)
    check("watchdog-line", messages(home, "exit cleanup exceeded its deadline; terminating plivor now"))
    check("no-group-left", wait_for(lambda: not processes_under(home), 2), processes_under(home))
finally:
    openbox.terminate()
    openbox.wait()
    for pid, _ in processes_under(tmp):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    os.environ.get("KEEP_TMP") or shutil.rmtree(tmp, ignore_errors=True)

print("fails:", fails)
sys.exit(1 if fails else 0)
