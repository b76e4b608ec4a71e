#!/usr/bin/env python3
"""Runs `plivor-dev store <folder> <command>` as a user's settings window would reach the store:
catalogs signed by the real minisign, the store's and GitHub's hosts stood in for by a loopback
HTTPS server under their real names, and the cache, receipts and configuration read from disk.

    store_commands_test.py <plivor-dev> <store_standin.py>
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

dev, standin = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="plivor-store-commands-")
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


for name in ("PLIVOR_STORE_ENDPOINT", "PLIVOR_DEV_STORE_KEY", "PLIVOR_DEV_CONNECT_TO", "PLIVOR_DEV_CA_FILE"):
    os.environ.pop(name, None)
run("minisign", "-G", "-W", "-p", "store.pub", "-s", "store.key")
os.environ["PLIVOR_DEV_STORE_KEY"] = open(os.path.join(tmp, "store.pub")).read().splitlines()[1]
served = os.path.join(tmp, "served")
os.makedirs(served)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def sha(data):
    return hashlib.sha256(data.encode()).hexdigest()


readme = "# Clock\n\n![shot](shot.png)\n\n<script>alert(1)</script>\n\nafter\n"
detail = json.dumps({"kind": "plugin", "id": "clock", "version": "1.0.0", "readme": readme,
                     "releases": [{"version": "1.0.0", "tag": "v1.0.0", "commit": "c" * 40}]})


def entry(item_id, detail_sha="0" * 64):
    return {"kind": "plugin", "id": item_id, "name": item_id.title(), "version": "1.0.0", "runtime": "python",
            "source": {"commit": "c" * 40, "ref": "v1.0.0", "archiveUrl": "a", "treeOid": "t", "manifestSha256": "m"},
            "author": {"login": "o", "url": "https://github.com/o"},
            "repo": {"id": 7, "url": "https://github.com/o/r", "nameWithOwner": "o/r"},
            "path": "plugins/" + item_id, "updatedAt": "2026-12-01T00:00:00Z", "detailSha256": detail_sha}


def publish(generated_at, blocklist, name="catalog-v1.json"):
    catalog = json.dumps({"schema": 1, "generatedAt": generated_at,
                          "items": [entry("clock", sha(detail)), entry("gone"), entry("blocky")],
                          "blocklist": blocklist})
    put(os.path.join(served, name), catalog)
    run("minisign", "-S", "-s", "store.key", "-m", os.path.join(served, name), "-x",
        os.path.join(served, name + ".sig"))


publish("2026-12-01T00:00:00Z", [{"kind": "plugin", "id": "blocky", "reason": "steals tokens"}])
put(os.path.join(served, "detail.json"), detail)
put(os.path.join(served, "wrong.json"), detail + " ")

# The stand-in under the real host names; it ends when its standard input closes.
server = subprocess.Popen([sys.executable, standin, "--dir", os.path.join(tmp, "standin")], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, text=True)
word, port = server.stdout.readline().split()
assert word == "ready", word
os.environ["PLIVOR_DEV_CA_FILE"] = os.path.join(tmp, "standin", "ca.pem")
os.environ["PLIVOR_DEV_CONNECT_TO"] = " ".join(
    "%s:443:127.0.0.1:%s" % (h, port) for h in ("store.plivor.invalid", "github.com", "raw.githubusercontent.com"))
log = os.path.join(tmp, "standin", "requests.log")


# Each published catalog comes with a tag of its own, which the stand-in answers with 304.
def routes(catalog="catalog-v1.json", signature="catalog-v1.json.sig", detail_file="detail.json", etag="c1"):
    table = {"store.plivor.invalid/catalog-v1.json": {"file": os.path.join(served, catalog), "etag": '"%s"' % etag,
                                                        "conditional": True},
             "store.plivor.invalid/catalog-v1.json.sig": {"file": os.path.join(served, signature)},
             "store.plivor.invalid/items/plugin/clock.json": {"file": os.path.join(served, detail_file)}}
    put(os.path.join(tmp, "standin", "routes.json"), json.dumps(table))
    if os.path.exists(log):
        os.remove(log)


def requests():
    if not os.path.exists(log):
        return []
    return [json.loads(line) for line in open(log)]


def store(folder, command, args=None):
    argv = [dev, "store", folder, command] + ([json.dumps(args)] if args is not None else [])
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    lines = done.stdout.splitlines()
    events = [line for line in lines if line.startswith("event ")]
    answer = lines[-1] if lines else ""
    return done.returncode, events, answer, done.stderr


def answer_of(result):
    code, events, answer, stderr = result
    if code != 0:
        return {"error": answer, "stderr": stderr[-2000:]}
    return json.loads(answer)


def cache(folder):
    out = {}
    for name in ("catalog.json", "catalog.json.sig", "catalog.meta.json"):
        path = os.path.join(folder, "store", name)
        if os.path.exists(path):
            st = os.stat(path)
            out[name] = (open(path, "rb").read(), st.st_mtime_ns)
    return out


home = os.path.join(tmp, "home")
receipt = {"repoId": 7, "nameWithOwner": "o/r", "path": "plugins/x", "version": "1.0.0", "commit": "c" * 40,
           "treeOid": "t", "installedDigest": "d", "installedAt": 1}
put(os.path.join(home, "store", "installed.json"),
    json.dumps({"schema": 1, "plugins": {"gone": receipt, "blocky": receipt}, "themes": {}}))
put(os.path.join(home, "plugins", "blocky", "README"), "no manifest; it never starts")

routes()
result = store(home, "store_refresh")
view = answer_of(result)
check("first-refresh-fresh", view.get("catalogState") == "fresh", view)
check("first-refresh-event", result[1] == ['event store-changed {"reason":"refresh","catalogState":"fresh"}'], result[1])
first_cache = cache(home)
check("three-cache-files", sorted(first_cache) == ["catalog.json", "catalog.json.sig", "catalog.meta.json"], first_cache)
check("first-without-if-none-match", requests() and requests()[0]["if_none_match"] is None, requests())
receipts = json.load(open(os.path.join(home, "store", "installed.json")))
check("vanished-receipt-dropped", sorted(receipts["plugins"]) == ["blocky"], receipts)
check("blocked-marked", receipts["plugins"]["blocky"].get("deactivatedByStore") is True, receipts)
config = json.load(open(os.path.join(home, "config.json")))
check("blocked-deactivated", "blocky" in config.get("pluginsDeactivated", []), config)

routes()
view = answer_of(store(home, "store_refresh"))
sent = requests()
check("second-sends-etag", len(sent) == 1 and sent[0]["if_none_match"] == "\"c1\"", sent)
check("second-fresh", view.get("catalogState") == "fresh", view)
check("304-keeps-cache", cache(home) == first_cache)

# One changed byte of the catalog, or one changed character of the signature.
data = open(os.path.join(served, "catalog-v1.json"), "rb").read()
put(os.path.join(served, "flipped.json"), data.replace(b'"Clock"', b'"Clocj"'))
lines = open(os.path.join(served, "catalog-v1.json.sig")).read().split("\n")
line = lines[1]
lines[1] = line[:10] + ("A" if line[10] != "A" else "B") + line[11:]
put(os.path.join(served, "flipped.sig"), "\n".join(lines))
for name, catalog, signature in (("byte", "flipped.json", "catalog-v1.json.sig"),
                                 ("signature", "catalog-v1.json", "flipped.sig")):
    routes(catalog=catalog, signature=signature, etag="c2")
    if name == "signature":
        # The same bytes would be taken as unchanged; a new tag and new bytes make it fetch the signature.
        publish("2026-12-01T00:00:01Z", [{"kind": "plugin", "id": "blocky", "reason": "steals tokens"}],
                name="resigned.json")
        routes(catalog="resigned.json", signature="flipped.sig", etag="c3")
    view = answer_of(store(home, "store_refresh"))
    check("changed-%s-stale" % name, view.get("catalogState") == "stale", view)
    check("changed-%s-error" % name, (view.get("lastError") or "").startswith("catalog signature rejected ("), view)
    check("changed-%s-old-entries" % name, [e["id"] for e in view.get("entries", [])] == ["clock", "gone", "blocky"])
    check("changed-%s-cache-kept" % name, {k: v[0] for k, v in cache(home).items()} ==
          {k: v[0] for k, v in first_cache.items()})
    view = answer_of(store(home, "store_overview"))
    check("changed-%s-overview-stale" % name, view.get("catalogState") == "stale" and len(view["entries"]) == 3, view)

# The item detail: the README rendered, raw HTML gone, the relative image on the raw host.
routes()
detail_answer = answer_of(store(home, "store_detail", {"kind": "plugin", "id": "clock"}))
html = detail_answer.get("readmeHtml") or ""
check("detail-script-gone", "<script>" not in html and "alert(1)" not in html, html)
check("detail-relative-image", '<img loading="lazy" decoding="async" referrerpolicy="no-referrer" '
      'src="https://raw.githubusercontent.com/o/r/%s/plugins/clock/shot.png"' % ("c" * 40) in html, html)
check("detail-readme-raw", detail_answer.get("readme") == readme, detail_answer)
routes(detail_file="wrong.json")
code, _, answer, _ = store(home, "store_detail", {"kind": "plugin", "id": "clock"})
check("detail-digest-mismatch", code == 1 and answer ==
      'error: the detail file of "clock" does not match its listed SHA-256; refresh and try again', answer)

# A newer catalog without the block switches the plugin back on and clears the flag.
publish("2026-12-02T00:00:00Z", [])
routes(etag="c4")
view = answer_of(store(home, "store_refresh"))
check("lifted-fresh", view.get("catalogState") == "fresh", view)
config = json.load(open(os.path.join(home, "config.json")))
check("lifted-switched-on", "blocky" not in config.get("pluginsDeactivated", []), config)
receipts = json.load(open(os.path.join(home, "store", "installed.json")))
check("lifted-flag-cleared", receipts["plugins"]["blocky"].get("deactivatedByStore") is False and
      receipts["plugins"]["blocky"].get("blocked") is None, receipts)

# With the server gone: the held catalog goes stale; a fresh folder has none.
server.stdin.close()
server.wait(timeout=30)
result = store(home, "store_refresh")
view = answer_of(result)
check("offline-stale", view.get("catalogState") == "stale", view)
check("offline-error", (view.get("lastError") or "").startswith("no connection to store.plivor.invalid"), view)
check("offline-event", result[1] == ['event store-changed {"reason":"refresh","catalogState":"stale"}'], result[1])
view = answer_of(store(os.path.join(tmp, "fresh"), "store_refresh"))
check("offline-fresh-folder", view.get("catalogState") == "unavailable" and view.get("entries") == [], view)

subprocess.run(["rm", "-rf", tmp])
print("%s: %d failed" % ("FAIL" if fails else "PASS", fails))
sys.exit(1 if fails else 0)
