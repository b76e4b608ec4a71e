#!/usr/bin/env python3
"""Installs and updates a store plugin through `plivor-dev store <folder> store_install_plugin`, as
the settings window does, against real peers: git makes the repository, its tree ids and its
`git archive` archives; the real minisign signs the catalog; a loopback HTTPS server stands in
for the store's and GitHub's hosts under their real names (GitHub's web host redirecting once to
its archive host); the real supervisor runs the `exec` plugins. Then updates are killed with
SIGKILL at random points and `plivor-dev store <folder> recover` must always end them in a whole
version.

    store_install_test.py <plivor-dev> <store_standin.py>
"""

import hashlib
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

dev, standin = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="plivor-store-install-")
fails = 0


def check(name, condition, detail=""):
    global fails
    if condition:
        print("ok " + name)
    else:
        fails += 1
        print("FAIL %s: %s" % (name, detail))


def run(*args, cwd=tmp):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def put(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


def git(*args):
    env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@t", GIT_CONFIG_NOSYSTEM="1", HOME=tmp)
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, env=env).stdout


for name in ("PLIVOR_STORE_ENDPOINT", "PLIVOR_DEV_STORE_KEY", "PLIVOR_DEV_CONNECT_TO", "PLIVOR_DEV_CA_FILE"):
    os.environ.pop(name, None)
run("minisign", "-G", "-W", "-p", "store.pub", "-s", "store.key")
os.environ["PLIVOR_DEV_STORE_KEY"] = open(os.path.join(tmp, "store.pub")).read().splitlines()[1]
served = os.path.join(tmp, "served")
markers = os.path.join(tmp, "markers")
os.makedirs(served)
os.makedirs(markers)

# ---- the repository: one commit per version of plugins/x ----
repo = os.path.join(tmp, "r")
os.makedirs(repo)
git("init", "-q")
PLUGIN = """import json, os, sys
open(os.path.join(%(markers)r, "%(version)s-%%d" %% os.getpid()), "w").close()
if %(exit_at_once)r:
    sys.exit(1)
for raw in sys.stdin:
    msg = json.loads(raw)
    if msg.get("id") is not None:
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": {}}) + "\\n")
        sys.stdout.flush()
    if msg.get("method") == "shutdown":
        break
"""
versions = {}
for version, exit_at_once in (("1.0.0", False), ("2.0.0", False), ("3.0.0", True)):
    folder = os.path.join(repo, "plugins", "x")
    manifest = json.dumps({"id": "x", "name": "X", "version": version, "protocolVersion": 1, "runtime": "exec",
                           "command": ["/usr/bin/python3", "plugin.py"],
                           "tiles": [{"id": "main", "name": "main"}]})
    put(os.path.join(folder, "plivor.json"), manifest)
    put(os.path.join(folder, "plugin.py"), PLUGIN % {"markers": markers, "version": version, "exit_at_once": exit_at_once})
    put(os.path.join(folder, "lib", "data-%s.txt" % version), "payload %s\n" % version * 2000)
    put(os.path.join(folder, "run.sh"), "#!/bin/sh\necho %s\n" % version, 0o755)
    git("add", "-A")
    git("commit", "-q", "-m", version)
    commit = git("rev-parse", "HEAD").decode().strip()
    archive = os.path.join(served, commit + ".zip")
    git("archive", "--format=zip", "--prefix=r-%s/" % commit, "-o", archive, commit)
    files = {}
    for name in git("ls-tree", "-r", "--name-only", commit, "plugins/x").decode().split():
        files[name[len("plugins/x/"):]] = git("show", "%s:%s" % (commit, name))
    versions[version] = {"commit": commit, "tree": git("rev-parse", commit + ":plugins/x").decode().strip(),
                         "manifest": hashlib.sha256(manifest.encode()).hexdigest(), "files": files, "archive": archive}
    # Each version replaces the previous one's payload.
    os.remove(os.path.join(folder, "lib", "data-%s.txt" % version))

# The 2.0.0 archive with one file changed, zipped again.
tampered = os.path.join(served, "tampered.zip")
with zipfile.ZipFile(versions["2.0.0"]["archive"]) as source, zipfile.ZipFile(tampered, "w") as out:
    for info in source.infolist():
        data = source.read(info)
        if info.filename.endswith("plugins/x/run.sh"):
            data = b"#!/bin/sh\necho changed\n"
        out.writestr(info, data)

# ---- the stand-in under the real host names ----
server = subprocess.Popen([sys.executable, standin, "--dir", os.path.join(tmp, "standin")], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
word, port = server.stdout.readline().split()
assert word == "ready", word
os.environ["PLIVOR_DEV_CA_FILE"] = os.path.join(tmp, "standin", "ca.pem")
os.environ["PLIVOR_DEV_CONNECT_TO"] = " ".join(
    "%s:443:127.0.0.1:%s" % (h, port) for h in ("store.plivor.invalid", "github.com", "codeload.github.com"))
log = os.path.join(tmp, "standin", "requests.log")
catalog_count = [0]


def publish(version, archive=None):
    """Lists x at `version` and serves its archive (or `archive` in its place)."""
    v = versions[version]
    catalog_count[0] += 1
    entry = {"kind": "plugin", "id": "x", "name": "X", "version": version, "runtime": "exec",
             "source": {"commit": v["commit"], "ref": "v" + version,
                        "archiveUrl": "https://github.com/o/r/archive/%s.zip" % v["commit"],
                        "treeOid": v["tree"], "manifestSha256": v["manifest"]},
             "author": {"login": "o", "url": "https://github.com/o"},
             "repo": {"id": 7, "url": "https://github.com/o/r", "nameWithOwner": "o/r"},
             "path": "plugins/x", "updatedAt": "2026-12-01T00:00:00Z", "detailSha256": "0" * 64}
    catalog = json.dumps({"schema": 1, "generatedAt": "2026-12-01T00:00:%02dZ" % (catalog_count[0] % 60),
                          "items": [entry], "blocklist": []})
    put(os.path.join(served, "catalog-v1.json"), catalog)
    run("minisign", "-S", "-s", "store.key", "-m", os.path.join(served, "catalog-v1.json"), "-x",
        os.path.join(served, "catalog-v1.json.sig"))
    table = {"store.plivor.invalid/catalog-v1.json": {"file": os.path.join(served, "catalog-v1.json")},
             "store.plivor.invalid/catalog-v1.json.sig": {"file": os.path.join(served, "catalog-v1.json.sig")},
             "github.com/o/r/archive/%s.zip" % v["commit"]:
                 {"status": 302, "location": "https://codeload.github.com/o/r/zip/%s" % v["commit"]},
             "codeload.github.com/o/r/zip/%s" % v["commit"]: {"file": archive or v["archive"]}}
    put(os.path.join(tmp, "standin", "routes.json"), json.dumps(table))
    if os.path.exists(log):
        os.remove(log)


def requests():
    return [json.loads(line) for line in open(log)] if os.path.exists(log) else []


def store_argv(folder, command, args=None):
    return [dev, "store", folder, command] + ([json.dumps(args)] if args is not None else [])


def store(folder, command, args=None):
    done = subprocess.run(store_argv(folder, command, args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=180)
    lines = done.stdout.splitlines()
    return done.returncode, [l for l in lines if l.startswith("event ")], lines[-1] if lines else "", done.stderr


def install(folder, version):
    return store(folder, "store_install_plugin", {"id": "x", "expectedVersion": version, "confirmModified": False})


def folder_files(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            out[os.path.relpath(path, folder)] = open(path, "rb").read()
    return out


def installed_version(folder):
    """The version whose files plugins/x holds exactly, "" when absent, "?" otherwise."""
    path = os.path.join(folder, "plugins", "x")
    if not os.path.exists(path):
        return ""
    files = folder_files(path)
    for version, v in versions.items():
        if files == v["files"]:
            return version
    return "?"


def receipt(folder):
    path = os.path.join(folder, "store", "installed.json")
    if not os.path.exists(path):
        return None
    done = subprocess.run([dev, "store", folder, "receipts"], capture_output=True, text=True)
    if done.returncode != 0:
        return "unreadable: " + done.stdout
    return json.loads(done.stdout).get("plugins", {}).get("x")


def staging(folder):
    path = os.path.join(folder, "store", "staging")
    return sorted(os.listdir(path)) if os.path.exists(path) else []


def journal(folder):
    return os.path.exists(os.path.join(folder, "store", "transaction.json"))


def progress_phases(events):
    phases = []
    for line in events:
        if line.startswith("event store-progress "):
            phase = json.loads(line[len("event store-progress "):])["phase"]
            if not phases or phases[-1] != phase:
                phases.append(phase)
    return phases


def plugin_processes():
    """Plugin processes still alive, from the markers they left."""
    alive = []
    for name in os.listdir(markers):
        pid = int(name.split("-")[1])
        try:
            os.kill(pid, 0)
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"plugin.py" in f.read():
                    alive.append(pid)
        except (ProcessLookupError, FileNotFoundError):
            pass
    return alive


def ran(version):
    return any(name.startswith(version + "-") for name in os.listdir(markers))


home = os.path.join(tmp, "home")
os.makedirs(home)

# ---- the terms gate: the exact text, no event ----
publish("1.0.0")
code, events, answer, _ = install(home, "1.0.0")
check("gate-text", code == 1 and answer == "error: the terms of use are not accepted yet; accept them under "
      "Settings \u203a Legal, then install again", answer)
check("gate-no-event", events == [], events)
check("gate-no-request", requests() == [], requests())
run(dev, "legal", home, "accept")

# ---- a fresh install ----
code, events, answer, stderr = install(home, "1.0.0")
overview = json.loads(answer) if code == 0 else {}
entry = next((e for e in overview.get("entries", []) if e.get("id") == "x"), {})
check("fresh-answer", code == 0 and entry.get("installed") is not None, answer + stderr[-3000:])
check("fresh-folder", installed_version(home) == "1.0.0", installed_version(home))
r = receipt(home) or {}
check("fresh-receipt", r.get("version") == "1.0.0" and r.get("commit") == versions["1.0.0"]["commit"] and
      r.get("treeOid") == versions["1.0.0"]["tree"] and len(r.get("installedDigest", "")) == 64, r)
check("fresh-no-journal", not journal(home))
check("fresh-ran", ran("1.0.0"), os.listdir(markers))
check("fresh-phases", progress_phases(events) == ["downloading", "verifying", "installing", "starting", "done"], events)
changed = [l for l in events if l.startswith("event store-changed ")]
check("fresh-changes", changed == ['event store-changed {"reason":"refresh","catalogState":"fresh"}',
                                   'event store-changed {"reason":"install","catalogState":"fresh"}'], changed)
hosts = [(q["host"], q["path"]) for q in requests()]
check("fresh-redirected-once", ("github.com", "/o/r/archive/%s.zip" % versions["1.0.0"]["commit"]) in hosts and
      ("codeload.github.com", "/o/r/zip/%s" % versions["1.0.0"]["commit"]) in hosts, hosts)
digest_before = r.get("installedDigest")

# ---- a tampered archive: nothing installed ----
other = os.path.join(tmp, "other")
os.makedirs(other)
run(dev, "legal", other, "accept")
publish("2.0.0", archive=tampered)
code, events, answer, _ = install(other, "2.0.0")
check("tampered-text", code == 1 and answer.startswith('error: the downloaded archive of "x" does not match the listed tree') and
      answer.endswith("\u2014 nothing was installed"), answer)
check("tampered-nothing-left", not os.path.exists(os.path.join(other, "plugins", "x")) and receipt(other) is None and
      not journal(other) and staging(other) == [], (staging(other), receipt(other)))

# ---- an update whose new version exits at once ----
publish("3.0.0")
code, events, answer, stderr = install(home, "3.0.0")
check("failed-start-text", code == 1 and answer.startswith('error: "x" failed to start after the install (') and
      answer.endswith("the previous state was restored"), answer + stderr[-2000:])
check("failed-start-old-back", installed_version(home) == "1.0.0", installed_version(home))
check("failed-start-receipt-back", (receipt(home) or {}).get("installedDigest") == digest_before, receipt(home))
check("failed-start-no-failed-folder", staging(home) == [] and
      not os.path.exists(os.path.join(home, "store", "backups", "x")), staging(home))
check("failed-start-no-journal", not journal(home))

# ---- updates killed at random points, each recovered ----
rng = random.Random(20261217)
publish("2.0.0")
started = time.monotonic()
code, _, answer, _ = install(home, "2.0.0")
span = time.monotonic() - started
check("timed-update", code == 0 and installed_version(home) == "2.0.0", answer)


def kill_and_recover(label, delay=None):
    target = "1.0.0" if installed_version(home) == "2.0.0" else "2.0.0"
    publish(target)
    args = {"id": "x", "expectedVersion": target, "confirmModified": False}
    proc = subprocess.Popen(store_argv(home, "store_install_plugin", args), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    if delay is None:
        deadline = time.monotonic() + 120
        while not journal(home) and proc.poll() is None and time.monotonic() < deadline:
            pass
    else:
        time.sleep(delay)
    # The whole group: plivor-dev and whatever it started.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    done = subprocess.run([dev, "store", home, "recover"], capture_output=True, text=True, timeout=60)
    version = installed_version(home)
    r = receipt(home)
    check(label + "-recovered", done.returncode == 0, done.stdout + done.stderr[-1000:])
    check(label + "-whole-version", version in ("1.0.0", "2.0.0"), version)
    check(label + "-receipt-matches", isinstance(r, dict) and r.get("version") == version, (version, r))
    check(label + "-no-journal", not journal(home))
    check(label + "-staging-empty", staging(home) == [], staging(home))
    leftovers = [n for n in os.listdir(os.path.join(home, "store")) if ".tmp" in n or n.startswith(".")]
    check(label + "-no-temporary", leftovers == [], leftovers)
    deadline = time.monotonic() + 10
    while plugin_processes() and time.monotonic() < deadline:
        time.sleep(0.05)
    check(label + "-no-plugin-process", plugin_processes() == [], plugin_processes())


kill_and_recover("kill-at-journal")
for n in range(6):
    kill_and_recover("kill-%d" % n, rng.uniform(0.0, span))

target = "1.0.0" if installed_version(home) == "2.0.0" else "2.0.0"
publish(target)
code, _, answer, _ = install(home, target)
check("update-after-recovery", code == 0 and installed_version(home) == target, answer)

# ---- removal: the supervisor's, with exactly one store change ----
code, events, answer, _ = store(home, "remove_plugin", {"pluginId": "X"})
check("remove-refused", code == 1 and answer == 'error: plugin id "X" must be non-empty and contain only [a-z0-9-]', answer)
check("remove-refused-no-change", events == [], events)
code, events, answer, _ = store(home, "remove_plugin", {"pluginId": "x"})
check("remove-answer", code == 0 and answer == "null", answer)
check("remove-one-change", events == ['event store-changed {"reason":"remove","catalogState":"stale"}'], events)
check("remove-gone", installed_version(home) == "" and receipt(home) is None and
      not os.path.exists(os.path.join(home, "store", "backups", "x")), receipt(home))

# ---- a journal that recovery cannot replay ----
put(os.path.join(home, "store", "transaction.json"), "{")
publish("1.0.0")
code, events, answer, _ = install(home, "1.0.0")
check("pending-text", code == 1 and answer.startswith("error: cannot install a plugin ") and
      ": store recovery is pending; " in answer, answer)
check("pending-no-request", requests() == [], requests())

server.stdin.close()
server.wait()
print("%d failures" % fails)
sys.exit(1 if fails else 0)
