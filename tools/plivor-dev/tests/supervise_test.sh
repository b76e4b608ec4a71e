#!/usr/bin/env bash
# Runs `plivor-dev supervise` as a reviewer would, with real Python plugins: the start order and
# refusals, an action and its UI, a status wait, a removal, a deactivation by editing config.json,
# and SIGTERM ending in exit 0 with no plugin process left, with standard input closed and open.
set -u
dev="$1"
early_thread="$2"  # a library that starts a thread before main
fixture="$(cd "$(dirname "$0")/../../.." && pwd)/core/plugins/supervisor/tests/fixtures/plugin.py"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

# plivor-dev seed: a fresh copy without caches, then an unchanged second run.
mkdir -p "$tmp/builtin/clock/__pycache__" "$tmp/builtin/clock/.git"
echo '{}' >"$tmp/builtin/clock/plivor.json"
echo x >"$tmp/builtin/clock/__pycache__/a.pyc"
echo x >"$tmp/builtin/clock/.git/HEAD"
first=$("$dev" seed "$tmp/builtin" "$tmp/seeded")
second=$("$dev" seed "$tmp/builtin" "$tmp/seeded")
fp=${first#clock b }
fp=${fp% -}
check seed '[[ "$first" =~ ^clock\ b\ [0-9]+\ -$ && "$second" == "clock c $fp $fp" &&
            ! -e "$tmp/seeded/plugins/clock/__pycache__" && ! -e "$tmp/seeded/plugins/clock/.git" &&
            -f "$tmp/seeded/plugins/clock/plivor.json" ]]' "[$first] [$second]"

python3 - "$dev" "$tmp/data" "$fixture" "$early_thread" <<'PY'
import json, os, queue, shutil, signal, subprocess, sys, threading, time

dev, data, fixture, early_thread = sys.argv[1:5]
plugins = os.path.join(data, "plugins")
fails = 0


def check(name, ok, detail=""):
    global fails
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)))
    fails += 0 if ok else 1


def plugin(folder, pid):
    os.makedirs(os.path.join(plugins, folder))
    manifest = {"id": pid, "name": pid + " plugin", "version": "1.0.0", "protocolVersion": 1, "runtime": "exec",
                "command": ["python3", "plugin.py"], "tiles": [{"id": "main", "name": "Main"}]}
    with open(os.path.join(plugins, folder, "plivor.json"), "w") as f:
        json.dump(manifest, f)
    shutil.copy(fixture, os.path.join(plugins, folder, "plugin.py"))


for folder, pid in [("beta", "beta"), ("Zeta", "zeta"), ("alpha", "alpha"), ("weather", "beta"), ("sleepy", "sleepy")]:
    plugin(folder, pid)
os.makedirs(os.path.join(plugins, "broken"))
open(os.path.join(plugins, "broken", "plivor.json"), "w").write("{")
open(os.path.join(data, "config.json"), "w").write('{"pluginsDeactivated": ["sleepy"]}')

proc = subprocess.Popen([dev, "supervise", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(json.loads(l)) for l in proc.stdout], daemon=True).start()
seen = []


def until(pred, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            item = lines.get(timeout=max(0.01, end - time.monotonic()))
        except queue.Empty:
            break
        seen.append(item)
        if pred(item):
            return item
    return None


def send(line):
    proc.stdin.write(line + "\n")
    proc.stdin.flush()


def status_of(pid, status):
    return lambda e: e.get("event") == "status" and e["pluginId"] == pid and e["status"] == status


running = set()
until(lambda e: status_of(e.get("pluginId"), "running")(e) and running.add(e["pluginId"]) is None and
      running >= {"zeta", "alpha", "beta"})
check("three plugins run", running >= {"zeta", "alpha", "beta"}, seen)
# The scan starts folders in name order; their Added events come from their own tasks.
logs = os.path.join(data, "logs")
started = []
for name in sorted(os.listdir(logs)):
    if name.startswith("plivor.log"):
        for line in open(os.path.join(logs, name), encoding="utf-8"):
            entry = json.loads(line)
            if entry["fields"].get("message") == "starting plugin":
                started.append(entry["fields"]["plugin"])
check("start order", started == ["zeta", "alpha", "beta"], started)
check("added", sorted(e["pluginId"] for e in seen if e.get("event") == "added") == ["alpha", "beta", "zeta"], seen)
statuses = {e["pluginId"]: e for e in seen if e.get("event") == "status"}
check("duplicate refused", statuses.get("weather", {}).get("error") ==
      'duplicate plugin id "beta": already provided by ' + os.path.join(plugins, "beta"), statuses.get("weather"))
check("broken under its folder label", statuses.get("broken", {}).get("status") == "failed" and
      statuses["broken"]["error"].startswith(os.path.join(plugins, "broken", "plivor.json") + " is not a valid manifest"),
      statuses.get("broken"))
check("deactivated", statuses.get("sleepy", {}).get("status") == "deactivated", statuses.get("sleepy"))
check("added form", next(e for e in seen if e.get("event") == "added")["tiles"][0]["id"] == "main", seen[0])

send('action alpha main click {"n": 1}')
answer = until(lambda e: e.get("command") == "action")
check("action answered", answer == {"command": "action", "ok": True}, answer)
clicked = lambda e: e.get("event") == "ui" and e["pluginId"] == "alpha" and "click" in e["html"]
ui = next(filter(clicked, seen), None) or until(clicked)  # it may come before the answer
check("action comes back as UI", ui is not None and ui["html"] == '<p>click {"n": 1}</p>' and ui["target"] == "tile", ui)

send("await beta 0.5")
answer = until(lambda e: e.get("command") == "await")
check("await running", answer == {"command": "await", "ok": {"status": "running", "error": None, "settled": False}},
      answer)
send("await sleepy 30")
answer = until(lambda e: e.get("command") == "await", 5)
check("await deactivated", answer == {"command": "await", "ok": {"status": "deactivated", "error": None, "settled": True}},
      answer)
send("remove sleepy")
answer = until(lambda e: e.get("command") == "remove")
check("remove", answer is not None and "ok" in answer and not os.path.exists(os.path.join(plugins, "sleepy")), answer)
send("restart Nope")
answer = until(lambda e: e.get("command") == "restart")
check("restart error", answer == {"command": "restart", "error": 'no plugin with id "Nope" is registered'}, answer)
proc.stdin.close()  # ends the commands only

open(os.path.join(data, "config.json"), "w").write('{"pluginsDeactivated": ["alpha"]}')
removed = until(lambda e: e.get("event") == "removed" and e["pluginId"] == "alpha", 30)
check("deactivation removes", removed is not None, seen[-5:])
check("then deactivated", until(status_of("alpha", "deactivated"), 10) is not None, seen[-5:])

started = time.monotonic()
proc.send_signal(signal.SIGTERM)
try:
    code = proc.wait(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
    code = "timeout"
check("SIGTERM exits 0", code == 0, code)
print("shutdown took %.1f s" % (time.monotonic() - started))


def plugin_processes():
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            state = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[0]
            if state != "Z" and os.readlink("/proc/%s/cwd" % pid).startswith(plugins):
                left.append(pid)
        except OSError:
            pass
    return left


check("no plugin process left", plugin_processes() == [], plugin_processes())

# SIGTERM while standard input is still open and a thread started before main keeps the signals
# unblocked (as the web engine's can): wherever it lands, it shuts the plugins down.
shutil.rmtree(data)
for folder in ("one", "two"):
    plugin(folder, folder)
env = dict(os.environ, LD_PRELOAD=early_thread,
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
proc = subprocess.Popen([dev, "supervise", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(json.loads(l)) for l in proc.stdout], daemon=True).start()
seen = []
running = set()
until(lambda e: status_of(e.get("pluginId"), "running")(e) and running.add(e["pluginId"]) is None and
      running >= {"one", "two"})
check("open input: both run", running >= {"one", "two"}, seen)
proc.send_signal(signal.SIGTERM)
try:
    code = proc.wait(timeout=30)
except subprocess.TimeoutExpired:
    proc.kill()
    code = "timeout"
check("open input: SIGTERM exits 0", code == 0, code)
stopped = set()
until(lambda e: status_of(e.get("pluginId"), "stopped")(e) and stopped.add(e["pluginId"]) is None and
      stopped >= {"one", "two"}, 5)
check("open input: stopped events printed", stopped >= {"one", "two"}, seen[-6:])
check("open input: no plugin process left", plugin_processes() == [], plugin_processes())
proc.stdin.close()
sys.exit(1 if fails else 0)
PY
code=$?
check supervise '[[ $code -eq 0 ]]' "the checks above failed (exit $code)"
finish
