"""The reading plugin tools over the real `plivor-dev mcp-serve` on loopback, with a fresh HOME and
the reference Python plugin copied into the data folder."""
import http.client, json, os, shutil, signal, subprocess, sys, tempfile

dev_bin, template = sys.argv[1], sys.argv[2]
home = tempfile.mkdtemp(prefix="h34-e2e-")
data = os.path.join(home, ".plivor")
plugin = os.path.join(data, "plugins", "folder-watch")
os.makedirs(os.path.join(data, "plugins"))
os.makedirs(os.path.join(data, "data", "folder-watch", "cache"))
with open(os.path.join(data, "data", "folder-watch", "cache", "feed.json"), "w") as f:
    f.write('{"a": 1}')
outside = os.path.join(home, "outside")
os.makedirs(outside)
with open(os.path.join(outside, "secret.txt"), "w") as f:
    f.write("do not show")
os.symlink(outside, os.path.join(data, "data", "folder-watch", "out"))
broken = os.path.join(data, "plugins", "broken")
os.makedirs(broken)
with open(os.path.join(broken, "plugin.py"), "w") as f:
    f.write("import requests\n")
with open(os.path.join(broken, "plivor.json"), "w") as f:
    json.dump({"id": "broken", "name": "Broken", "version": "1", "protocolVersion": 1, "runtime": "python",
               "entry": "plugin.py", "tiles": [{"id": "main", "name": "Main"}]}, f)

env = dict(os.environ, HOME=home, NO_AT_BRIDGE="1")
proc = subprocess.Popen([dev_bin, "mcp-serve", data, "--port", "0"], stdout=subprocess.PIPE, text=True, env=env)
line = proc.stdout.readline()
port = int(line.strip().rsplit(":", 1)[1].split("/")[0])
HEAD = {"Accept": "application/json, text/event-stream", "Content-Type": "application/json"}
failures = []

def check(cond, what):
    if not cond:
        failures.append(what)

def rpc(method, params=None, sid=None, id=1):
    h = dict(HEAD)
    if sid:
        h["Mcp-Session-Id"] = sid
        h["MCP-Protocol-Version"] = "2025-11-25"
    msg = {"jsonrpc": "2.0", "method": method, "params": params or {}}
    if id is not None:
        msg["id"] = id
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("POST", "/mcp", body=json.dumps(msg), headers=h)
    r = c.getresponse()
    status, headers, body = r.status, dict(r.getheaders()), r.read()
    c.close()
    datas = [l[6:] for l in body.decode().split("\n") if l.startswith("data: ") and l[6:]]
    return status, headers, (json.loads(datas[-1]) if datas else None)

def call(sid, name, arguments=None):
    params = {"name": name}
    if arguments is not None:
        params["arguments"] = arguments
    return rpc("tools/call", params, sid=sid)[2]

try:
    _, h, _ = rpc("initialize", {"protocolVersion": "2025-11-25"})
    sid = h["Mcp-Session-Id"]
    rpc("notifications/initialized", sid=sid, id=None)
    # The reference plugin written as an agent does: siblings first, the manifest last.
    files = []
    for root, _, names in os.walk(template):
        for name in names:
            files.append(os.path.relpath(os.path.join(root, name), template))
    files.sort(key=lambda p: p == "plivor.json")
    for rel in files:
        content = open(os.path.join(template, rel), encoding="utf-8").read()
        if rel == "plivor.json":
            bad = call(sid, "plugin_write_file", {"id": "folder-watch", "path": rel, "content": "{\"id\": "}).get("error", {})
            check(bad.get("code") == -32602 and bad.get("message", "").startswith(os.path.join(plugin, "plivor.json") + " is not a valid manifest: "),
                  "bad manifest refused: %s" % bad)
            check(not os.path.exists(os.path.join(plugin, "plivor.json")), "bad manifest not written")
        answer = call(sid, "plugin_write_file", {"id": "folder-watch", "path": rel, "content": content})["result"]["structuredContent"]
        if rel != "plivor.json":
            check("sibling stored" in answer["message"] and "reload" not in answer, "sibling %s: %s" % (rel, answer))
        else:
            check(answer["message"].endswith(" After final verification, follow plugin_guide(section=\"publishing\").offer."),
                  "manifest write message: %s" % answer["message"])
            check(answer["reload"]["status"] in ("running", "starting"), "manifest write starts: %s" % answer["reload"])
    for path in ["../x", "/tmp/h34-x", "out/x.py"]:
        if path == "out/x.py":
            os.symlink(outside, os.path.join(plugin, "out"))
        err = call(sid, "plugin_write_file", {"id": "folder-watch", "path": path, "content": "x"}).get("error", {})
        check(err.get("code") == -32602 and "must stay inside the plugin folder" in err.get("message", ""), "write %s: %s" % (path, err))
    check(os.listdir(outside) == ["secret.txt"] and not os.path.exists("/tmp/h34-x") and not os.path.exists(os.path.join(data, "plugins", "x")),
          "nothing written outside")
    os.symlink(".", os.path.join(plugin, "loop"))

    names = [t["name"] for t in rpc("tools/list", sid=sid)[2]["result"]["tools"]]
    check({"plugin_list", "plugin_read", "plugin_data"} <= set(names), "tools listed: %s" % names)

    listed = call(sid, "plugin_list")["result"]
    plugins = listed["structuredContent"]["plugins"]
    check([p["id"] for p in plugins] == ["broken", "folder-watch"], "plugin_list ids: %s" % plugins)
    check(plugins and plugins[1]["dir"] == plugin and plugins[1]["dataDir"] == os.path.join(data, "data", "folder-watch"),
          "plugin_list folders")
    check(plugins and plugins[1]["tiles"][0]["id"] == "folder", "plugin_list tiles")
    check(listed["content"][0]["text"] == json.dumps(listed["structuredContent"], separators=(",", ":"), sort_keys=True,
                                                     ensure_ascii=False), "one compact sorted text item")

    read = call(sid, "plugin_read", {"id": "folder-watch"})["result"]["structuredContent"]
    paths = [f["path"] for f in read["files"]]
    check("plivor.json" in paths and "plugin.py" in paths, "plugin_read files: %s" % paths)
    check(paths == sorted(paths, key=lambda p: p.encode()), "plugin_read order")
    check("do not show" not in json.dumps(read) and not any(p.startswith("out") for p in paths), "no file outside")
    manifest = [f for f in read["files"] if f["path"] == "plivor.json"][0]
    check(manifest["content"] == open(os.path.join(plugin, "plivor.json")).read(), "manifest content")

    bad = call(sid, "plugin_read", {"id": "Folder-watch"})
    check(bad.get("error", {}) == {"code": -32602, "message": "plugin id \"Folder-watch\" must be non-empty and contain only [a-z0-9-]"},
          "bad id: %s" % bad)

    listing = call(sid, "plugin_data", {"id": "folder-watch"})["result"]["structuredContent"]
    check([f["path"] for f in listing["files"]] == ["cache/feed.json", "out"], "plugin_data listing: %s" % listing)
    one = call(sid, "plugin_data", {"id": "folder-watch", "path": "cache/feed.json"})["result"]["structuredContent"]
    check(one["file"]["content"] == '{"a": 1}', "plugin_data file")
    for path, end in [("../x", "no \"..\", absolute paths, or drive prefixes"), ("/etc/passwd", "no \"..\", absolute paths, or drive prefixes"),
                      ("out/secret.txt", "a link on the way leads out of it")]:
        err = call(sid, "plugin_data", {"id": "folder-watch", "path": path}).get("error", {})
        check(err.get("code") == -32602 and err.get("message", "").endswith(end) and "data" not in err,
              "plugin_data %s: %s" % (path, err))

    reload = call(sid, "plugin_reload", {"id": "broken"})
    outcome = reload.get("result", {}).get("structuredContent", {}).get("reload", {})
    check(outcome.get("status") == "failed" and outcome.get("settled") is True, "broken reload: %s" % reload)
    check(outcome.get("warnings", {}).get("messages", [""])[-1:] == ["stderr: ModuleNotFoundError: No module named 'requests'"],
          "broken warnings: %s" % outcome.get("warnings"))
    ok = call(sid, "plugin_reload", {"id": "folder-watch"})["result"]["structuredContent"]
    r = ok["reload"]
    check(r["status"] == "running" and r["settled"] and r["warnings"]["count"] == 0 and r["rendered"] == ["folder"],
          "folder-watch reload: %s" % ok)
    check(ok["message"] == "plugin \"folder-watch\" is running \u2014 clean start (all 1 tile(s) rendered); visual review is "
          "still pending: photograph every surface with the calls in reload.designReview before reporting completion",
          "clean-start line: %s" % ok["message"])
    calls = r.get("designReview", {}).get("tiles", [{}])[0].get("calls", [])
    check([c["tool"] for c in calls] == ["bar_screenshot", "bar_ui_state", "bar_screenshot"] and
          calls[0]["arguments"] == {"scale": 3, "target": "plugin:folder-watch:folder"}, "design review calls: %s" % calls)
    missing = call(sid, "plugin_reload", {"id": "nothing-here"}).get("error", {})
    check(missing == {"code": -32602, "message": "no plugin with id \"nothing-here\" is registered"}, "unknown reload: %s" % missing)
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
    shutil.rmtree(home, ignore_errors=True)

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("ok")
