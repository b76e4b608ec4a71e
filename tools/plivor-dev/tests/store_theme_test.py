#!/usr/bin/env python3
"""Previews and installs a listed store theme through `plivor-dev store <folder> <command>`, with a
catalog signed by the real minisign and the store's and GitHub's raw host stood in for by a
loopback HTTPS server under their real names.

    store_theme_test.py <plivor-dev> <store_standin.py>
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

dev, standin = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="plivor-store-theme-")
fails = 0


def check(name, condition, detail=""):
    global fails
    if condition:
        print("ok " + name)
    else:
        fails += 1
        print("FAIL %s: %s" % (name, detail))


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def run(*args):
    subprocess.run(args, cwd=tmp, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


for name in ("PLIVOR_STORE_ENDPOINT", "PLIVOR_DEV_STORE_KEY", "PLIVOR_DEV_CONNECT_TO", "PLIVOR_DEV_CA_FILE"):
    os.environ.pop(name, None)
run("minisign", "-G", "-W", "-p", "store.pub", "-s", "store.key")
os.environ["PLIVOR_DEV_STORE_KEY"] = open(os.path.join(tmp, "store.pub")).read().splitlines()[1]
served = os.path.join(tmp, "served")
commit = "b" * 40
themes = {
    "sand": json.dumps({"--pv-accent": "#123456", "settings": {"layout.margin": 6}}),
    "a--b": json.dumps({"--pv-accent": "#654321"}),
}


def theme_entry(name):
    body = themes[name]
    return {"kind": "theme", "id": name, "name": name, "version": "1.0.0",
            "source": {"commit": commit, "ref": "v1",
                       "fileUrl": "https://raw.githubusercontent.com/o/t/%s/themes/%s.json" % (commit, name),
                       "sha256": hashlib.sha256(body.encode()).hexdigest()},
            "author": {"login": "o", "url": "https://github.com/o"},
            "repo": {"id": 8, "url": "https://github.com/o/t", "nameWithOwner": "o/t"},
            "path": "themes/%s.json" % name, "updatedAt": "2026-12-01T00:00:00Z", "detailSha256": "0" * 64}


catalog = json.dumps({"schema": 1, "generatedAt": "2026-12-01T00:00:00Z",
                      "items": [theme_entry(n) for n in sorted(themes)], "blocklist": []})
put(os.path.join(served, "catalog-v1.json"), catalog)
run("minisign", "-S", "-s", "store.key", "-m", os.path.join(served, "catalog-v1.json"), "-x",
    os.path.join(served, "catalog-v1.json.sig"))
routes = {"store.plivor.invalid/catalog-v1.json": {"file": os.path.join(served, "catalog-v1.json")},
          "store.plivor.invalid/catalog-v1.json.sig": {"file": os.path.join(served, "catalog-v1.json.sig")}}
for name, body in themes.items():
    put(os.path.join(served, name + ".json"), body)
    routes["raw.githubusercontent.com/o/t/%s/themes/%s.json" % (commit, name)] = {"file": os.path.join(served, name + ".json")}
put(os.path.join(tmp, "standin", "routes.json"), json.dumps(routes))

server = subprocess.Popen([sys.executable, standin, "--dir", os.path.join(tmp, "standin")], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
word, port = server.stdout.readline().split()
assert word == "ready", word
os.environ["PLIVOR_DEV_CA_FILE"] = os.path.join(tmp, "standin", "ca.pem")
os.environ["PLIVOR_DEV_CONNECT_TO"] = " ".join(
    "%s:443:127.0.0.1:%s" % (h, port) for h in ("store.plivor.invalid", "github.com", "raw.githubusercontent.com"))
log = os.path.join(tmp, "standin", "requests.log")


def requests():
    if not os.path.exists(log):
        return []
    sent = [json.loads(line) for line in open(log)]
    os.remove(log)
    return sent


def store(folder, command, args=None):
    argv = [dev, "store", folder, command] + ([json.dumps(args)] if args is not None else [])
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    lines = done.stdout.splitlines()
    answer = lines[-1] if lines else ""
    events = [line for line in lines if line.startswith("event ")]
    if done.returncode != 0:
        return None, answer[len("error: "):] if answer.startswith("error: ") else answer + done.stderr[-500:], events
    return json.loads(answer), None, events


def tree(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            if os.path.relpath(path, folder).startswith("logs"):
                continue
            out[os.path.relpath(path, folder)] = open(path, "rb").read()
    return out


home = os.path.join(tmp, "home")
os.makedirs(home)
_, error, events = store(home, "store_install_theme", {"name": "sand", "expectedVersion": "1.0.0"})
check("install-terms-gate", error == "the terms of use are not accepted yet; accept them under Settings \u203a Legal, then "
      "install again" and events == [], (error, events))
run(dev, "legal", home, "accept")
view, error, _ = store(home, "store_refresh")
check("refresh-fresh", view is not None and view["catalogState"] == "fresh", error or view)
requests()

before = tree(home)
preview, error, events = store(home, "store_theme_preview", {"name": "sand", "expectedCommit": commit})
check("preview-answer", preview is not None and list(preview) == ["layout", "appearance"] and
      preview["layout"]["margin"] == 6 and preview["appearance"]["tokens"]["--pv-accent"] == "#123456", error or preview)
sent = requests()
check("preview-one-get", [(r["host"], r["path"]) for r in sent] ==
      [("raw.githubusercontent.com", "/o/t/%s/themes/sand.json" % commit)], sent)
check("preview-writes-nothing", tree(home) == before and events == [], sorted(set(tree(home)) ^ set(before)))
_, error, _ = store(home, "store_theme_preview", {"name": "sand", "expectedCommit": "c" * 40})
check("preview-commit-changed", error == "the listing of \"sand\" changed since you looked (expected %s, now %s); refresh "
      "and try again" % ("c" * 40, commit), error)

view, error, events = store(home, "store_install_theme", {"name": "sand", "expectedVersion": "1.0.0"})
check("install-overview", view is not None and "entries" in view, error)
check("install-events", events == ['event store-changed {"reason":"refresh","catalogState":"fresh"}',
                                   'event store-changed {"reason":"install","catalogState":"fresh"}'], events)
theme_file = os.path.join(home, "themes", "sand.json")
receipts = json.load(open(os.path.join(home, "store", "installed.json")))
receipt = receipts["themes"].get("sand", {})
check("written-sha256", os.path.exists(theme_file) and
      receipt.get("writtenSha256") == hashlib.sha256(open(theme_file, "rb").read()).hexdigest(), receipt)
check("source-sha256", receipt.get("sourceSha256") == hashlib.sha256(themes["sand"].encode()).hexdigest(), receipt)
check("staging-clean", not os.path.exists(os.path.join(home, "store", "staging", "sand.json")))
entry = [e for e in view["entries"] if e["id"] == "sand"] if view else []
check("overview-installed", entry and entry[0].get("installed") is not None, entry)
_, error, _ = store(home, "store_install_theme", {"name": "sand", "expectedVersion": "1.0.0"})
check("no-update", error == "\"sand\" is already installed; the catalog has no newer or changed version to install", error)

mine = json.dumps({"--pv-accent": "#abcdef"})
put(os.path.join(home, "themes", "a-b.json"), mine)
_, error, _ = store(home, "store_install_theme", {"name": "a--b", "expectedVersion": "1.0.0"})
check("contract-a--b", error == "the listing of \"a--b\" violates the catalog contract (the theme file imported under the "
      "name \"a-b\"); refresh, and report this if it persists", error)
check("a-b-untouched", open(os.path.join(home, "themes", "a-b.json")).read() == mine)
check("no-a--b-file", not os.path.exists(os.path.join(home, "themes", "a--b.json")))

server.stdin.close()
server.wait(timeout=30)
subprocess.run(["rm", "-rf", tmp])
print("%s: %d failed" % ("FAIL" if fails else "PASS", fails))
sys.exit(1 if fails else 0)
