"""The real plivor under Xvfb and openbox with a fresh HOME and its own SDK: a plugin copied into
~/.plivor/plugins/ and subscribed to all seven provider kinds gets a first sample of each, with a
test media player on this session's bus and a sound server with a null sink as the machine it
samples. Prints how long after the plugin's start each first sample came.

Run as: dbus-run-session -- xvfb-run -a python3 providers_program_test.py <plivor> <source dir>
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

plivor, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(source, "app", "lifecycle", "tests"))
from plivor_logs import ended, log_lines, messages  # noqa: E402

FIXTURE = os.path.join(source, "resources", "sdk", "tests", "fixtures", "all-providers")
PLAYER = os.path.join(source, "core", "providers", "tests", "fixtures", "mpris_test_player.py")
KINDS = ["cpu", "memory", "disk", "network", "battery", "media", "audio"]
fails = 0
children = []


def check(name, ok, detail=""):
    global fails
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)[-1500:]), flush=True)
    fails += 0 if ok else 1


def wait_for(pred, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.1)
    return pred()


def start(argv, env, **kw):
    proc = subprocess.Popen(argv, env=env, **kw)
    children.append(proc)
    return proc


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


tmp = tempfile.mkdtemp(prefix="plivor-providers-")
try:
    home, run = os.path.join(tmp, "home"), os.path.join(tmp, "run")
    os.makedirs(os.path.join(home, ".plivor", "plugins"))
    os.makedirs(run, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME="", NO_AT_BRIDGE="1")
    env.pop("PLIVOR_UV", None)
    env.pop("PLIVOR_SDK_PATH", None)  # the program's own SDK

    # The sound server lives in this test's runtime folder and is this session's only one.
    pulse = dict(env, PULSE_RUNTIME_PATH=os.path.join(run, "pulse"))
    start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
           "--load=module-native-protocol-unix auth-anonymous=1",
           "--load=module-null-sink sink_name=plivor_null sink_properties=device.description=Plivor-Run-Sink"],
          pulse, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket_path = os.path.join(run, "pulse", "native")
    check("sound-server", wait_for(lambda: os.path.exists(socket_path), 10))
    env["PULSE_SERVER"] = "unix:" + socket_path
    player = start(["/usr/bin/python3", PLAYER, "plivorrun", "--identity", "Run Player"], env,
                   stdout=subprocess.PIPE, text=True)
    check("media-player", player.stdout.readline().strip() == "ready")
    start(["openbox", "--sm-disable"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    json.dump({"mcp": {"port": free_port()}}, open(os.path.join(home, ".plivor", "config.json"), "w"))
    shutil.copytree(FIXTURE, os.path.join(home, ".plivor", "plugins", "all-providers"))
    proc = start([plivor], env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    running = lambda: any(l["fields"].get("plugin") == "all-providers" for l in messages(home, "plugin running"))
    check("plugin-running", wait_for(running, 120), [l.get("fields", {}).get("message") for l in log_lines(home)][-20:])

    seen_path = os.path.join(home, ".plivor", "data", "all-providers", "seen.json")
    seen = lambda: read_json(seen_path) or {"firstMs": {}, "latest": {}}
    check("a-first-sample-of-every-kind", wait_for(lambda: len(seen()["firstMs"]) == len(KINDS), 60), seen())
    first = seen()["firstMs"]
    print("first sample after the plugin's start, ms: " + ", ".join("%s %s" % (k, first.get(k)) for k in KINDS),
          flush=True)
    # Media and audio say "nothing yet" until their workers' first readings, then the peers.
    media = lambda: (seen()["latest"].get("media") or {}).get("currentSessionId") == "plivorrun"
    check("media-names-the-player", wait_for(media, 30), seen()["latest"].get("media"))
    audio = lambda: ((seen()["latest"].get("audio") or {}).get("defaultOutput") or {}).get("name") == "Plivor-Run-Sink"
    check("audio-names-the-sink", wait_for(audio, 30), seen()["latest"].get("audio"))
    battery = seen()["latest"].get("battery") or {}
    check("battery-is-a-list", isinstance(battery.get("batteries"), list), battery)

    code = ended(proc, 30)
    check("sigterm-exit-0", code == 0, "%s %s" % (code, proc.stderr.read().decode(errors="replace")[-1500:]))
    plugin_log = os.path.join(home, ".plivor", "logs", "plugin-all-providers.log")
    entries = [json.loads(line) for line in open(plugin_log, errors="replace") if line.strip()] \
        if os.path.exists(plugin_log) else []
    errors = [e for e in entries if e.get("level") == "error"]
    check("plugin-log-has-no-error", not errors, errors)
finally:
    for child in reversed(children):
        if child.poll() is None:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
    shutil.rmtree(tmp, ignore_errors=True)

print("%d failed" % fails)
sys.exit(1 if fails else 0)
