"""One start of plivor as the start-up benchmark runs it: a fresh HOME with five idle exec
plugins and an MCP port of its own, waited on until the bar's page has loaded and all five
plugins run."""
import datetime, json, os, shutil, socket, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests"))
from plivor_logs import ended, log_lines  # noqa: E402,F401

plugin_py = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "../../../core/plugins/supervisor/tests/fixtures/plugin.py")
ticks = os.sysconf("SC_CLK_TCK")


def started_wall(pid):
    """The process's start as wall-clock seconds (its start tick, as the host bench counts it)."""
    text = open(f"/proc/{pid}/stat").read()
    start = int(text[text.rfind(")") + 2:].split()[19]) / ticks
    return time.time() - (time.clock_gettime(time.CLOCK_BOOTTIME) - start)


def wall(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()


def start(command, tmp, name, prepare=None, extra_env=None):
    """Starts `command` (plivor, or plivor under a tool) with a fresh HOME; gives the process and HOME.
    `prepare(home)` may add to the HOME first; `extra_env` joins the environment."""
    home = os.path.join(tmp, f"home-{name}")
    plugins = os.path.join(home, ".plivor/plugins")
    for n in range(5):
        folder = os.path.join(plugins, f"idle-{n}")
        os.makedirs(folder)
        json.dump({"id": f"idle-{n}", "name": f"Idle {n}", "version": "1.0.0", "protocolVersion": 1, "runtime": "exec",
                   "command": ["python3", "plugin.py"], "tiles": [{"id": "main", "name": "Main"}]},
                  open(os.path.join(folder, "plivor.json"), "w"))
        shutil.copy(plugin_py, os.path.join(folder, "plugin.py"))
    run = os.path.join(tmp, f"run-{name}")
    os.makedirs(run, mode=0o700)
    # A port of its own: another bar on this machine must not turn this start into a failed bind.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    json.dump({"mcp": {"port": port}}, open(os.path.join(home, ".plivor/config.json"), "w"))
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               NO_AT_BRIDGE="1", PLIVOR_LOG="info,plivor::host=debug", **(extra_env or {}))
    if prepare:
        prepare(home)
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), home


def wait_started(home, limit):
    """The wall-clock time the bar's page loaded, once five plugins run too; None after `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        lines = log_lines(home)
        bar = [l for l in lines if l["fields"].get("message") == "page loaded" and l["fields"].get("window") == "bar"]
        running = {l["fields"].get("plugin") for l in lines if l["fields"].get("message") == "plugin running"}
        if bar and len(running) >= 5:
            return wall(bar[0]["timestamp"])
        time.sleep(0.05)
    return None
