#!/usr/bin/env python3
"""The shortcut icons as a user meets them through plivor-dev, in a fresh HOME: a desktop entry
whose icon comes from a fixture icon theme under XDG_DATA_HOME (get_app_icon, get_shortcuts and
get_ui_state's shortcuts), and the website icon run against a loopback HTTPS server.

    shortcut_icons_test.py <plivor-dev> <source folder>
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

dev, source = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="plivor-shortcut-icons-")
fails = 0


def check(name, condition, detail=""):
    global fails
    if condition:
        print("ok " + name)
    else:
        fails += 1
        print("FAIL %s: %s" % (name, detail))


env = dict(os.environ)
for name in ("PLIVOR_DEV_CONNECT_TO", "PLIVOR_DEV_CA_FILE", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"):
    env.pop(name, None)
env["HOME"] = tmp
env["XDG_DATA_HOME"] = os.path.join(tmp, "share")
env["XDG_DATA_DIRS"] = os.path.join(tmp, "nothing")
env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
data = os.path.join(tmp, ".plivor")
icons = os.path.join(data, "cache", "icons")


def dev_run(*args, extra=None):
    run_env = dict(env, **(extra or {}))
    done = subprocess.run([dev, *args], env=run_env, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout.strip(), done.stderr


def invoke(window, command, args=None):
    code, out, _ = dev_run("invoke", window, command, *([json.dumps(args)] if args is not None else []))
    return code, out


def decode_png(blob):
    """A small PNG reader of its own: the header and the filtered rows of 8-bit RGBA."""
    assert blob[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(blob):
        length, kind = struct.unpack(">I4s", blob[at:at + 8])
        body = blob[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b, c = prev[x], prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, depth, colour, interlace, rows


# The fixture theme and two desktop entries: one whose icon the theme has, one whose it has not.
shutil.copytree(os.path.join(source, "core/shortcuts/tests/fixtures/icons"), os.path.join(tmp, "share", "icons"))
apps = os.path.join(tmp, "share", "applications")
os.makedirs(apps)
for name, icon in (("notes", "plivor-fixture"), ("ghost", "no-theme-has-this")):
    with open(os.path.join(apps, name + ".desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=true\nIcon=%s\n" % (name.title(), icon))
dev_run("legal", data, "accept")

code, url = invoke("settings", "get_app_icon", {"desktopId": "notes.desktop"})
check("app-icon-answer", code == 0 and url.startswith('"data:image/png;base64,'), url[:80])
width, height, depth, colour, interlace, rows = decode_png(base64.b64decode(json.loads(url).split(",", 1)[1]))
check("app-icon-square-rgba", (width, depth, colour, interlace) == (height, 8, 6, 0) and width == 256,
      (width, height, depth, colour, interlace))
centre = rows[height // 2][width // 2 * 4:width // 2 * 4 + 4]
check("app-icon-colour", centre == bytes([0x20, 0x80, 0xC0, 0xFF]), centre.hex())
cached = [n for n in os.listdir(icons) if n.startswith("native-")]
check("one-native-file", len(cached) == 1 and len(cached[0]) == len("native-0123456789abcdef.png"), cached)
stat = os.stat(os.path.join(icons, cached[0]))
code, again = invoke("settings", "get_app_icon", {"desktopId": "notes.desktop"})
check("second-call-same", code == 0 and again == url)
after = os.stat(os.path.join(icons, cached[0]))
check("file-left-as-it-was", (after.st_mtime_ns, after.st_ino) == (stat.st_mtime_ns, stat.st_ino))
check("still-one-file", sorted(os.listdir(icons)) == cached, os.listdir(icons))
code, out = invoke("bar", "get_app_icon", {"desktopId": "notes.desktop"})
check("settings-only", code == 1 and "not allowed" in out, out)
code, out = invoke("settings", "get_app_icon", {"desktopId": "ghost.desktop"})
check("no-theme-icon-is-null", (code, out) == (0, "null"), out)
invalid = "error: a shortcut needs separator=true with no source, or exactly one source: a desktopId, an absolute " \
          "supported path, an http(s) url, OR special=computer|trash"
for name, args in (("both", {"desktopId": "notes.desktop", "path": "/"}), ("neither", {}), ("empty-both", {"desktopId": "", "path": ""})):
    code, out = invoke("settings", "get_app_icon", args)
    check("app-icon-" + name, (code, out) == (1, invalid), out)

for args in ({"desktopId": "notes.desktop"}, {"separator": True}, {"url": "https://www.Example.com:8443/page"},
             {"desktopId": "ghost.desktop"}):
    code, out = invoke("settings", "pin_shortcut", args)
    check("pin %s" % json.dumps(args), (code, out) == (0, "null"), out)
code, out = invoke("bar", "get_shortcuts")
snapshot = json.loads(out)
views = snapshot["pinned"]
check("shortcuts-answer", code == 0 and len(views) == 4 and len(snapshot["entries"]) == 4, out[:200])
check("app-view", views[0]["label"] == "Notes" and views[0]["icons"] == [json.loads(url)]
      and views[0]["desktopId"] == "notes.desktop", views[0]["label"])
check("separator-view", views[1]["separator"] and views[1]["icons"] == [] and "desktopId" not in views[1], views[1])
check("page-view", views[2]["label"] == "example.com:8443" and views[2]["icons"] ==
      ["https://www.example.com:8443/apple-touch-icon.png", "https://www.example.com:8443/favicon.ico"], views[2])
check("no-icon-view", views[3]["label"] == "Ghost" and views[3]["icons"] == [], views[3])
code, state = invoke("bar", "get_ui_state")
check("ui-state-shortcuts", code == 0 and json.loads(state)["shortcuts"] == snapshot)

# The website icon run against a loopback HTTPS server pinned by its address.
os.makedirs(os.path.join(tmp, "standin"), exist_ok=True)
standin = subprocess.Popen([sys.executable, os.path.join(source, "app/icons/tests/icon_standin.py"), "--dir",
                            os.path.join(tmp, "standin")], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    port = int(standin.stdout.readline().split()[1])
    host = "127.0.0.1:%d" % port
    png = open(os.path.join(source, "core/shortcuts/tests/fixtures/icons/hicolor/48x48/apps/plivor-fixture.png"), encoding="latin-1").read()
    with open(os.path.join(tmp, "standin", "routes.json"), "w") as f:
        json.dump({host + " /apple-touch-icon.png": {"headers": [["Content-Type", "image/png"]], "body": png},
                   host + " /favicon.ico": {"headers": [["Content-Type", "image/png"]], "body": png}}, f)
    code, out = invoke("settings", "unpin_shortcut", {"id": snapshot["entries"][2]["id"]})
    code, out = invoke("settings", "pin_shortcut", {"url": "https://%s/" % host})
    check("pin-local-page", (code, out) == (0, "null"), out)
    seam = {"PLIVOR_DEV_CA_FILE": os.path.join(tmp, "standin", "ca.pem")}
    code, out, err = dev_run("website-icons", data, extra=seam)
    name = "127.0.0.1_%d.png" % port
    check("run-output", code == 0 and out.splitlines() == ["event shortcuts-changed null", '{"stored":["%s"]}' % name],
          out + err)
    stored = open(os.path.join(icons, name), "rb").read() if os.path.exists(os.path.join(icons, name)) else b""
    check("stored-bytes", stored == png.encode("latin-1"), len(stored))
    log = os.path.join(tmp, "standin", "requests.log")
    before = open(log).read().count("\n")
    code, out, err = dev_run("website-icons", data, extra=seam)
    check("second-run", (code, out) == (0, '{"stored":[]}'), out + err)
    check("second-run-no-request", open(log).read().count("\n") == before)
    code, out = invoke("bar", "get_shortcuts")
    page = [v for v in json.loads(out)["pinned"] if v["label"] == host]
    check("page-shows-cached-icon", page and page[0]["icons"][0] == "data:image/png;base64," +
          base64.b64encode(png.encode("latin-1")).decode(), page)
finally:
    standin.stdin.close()
    standin.wait(timeout=30)

shutil.rmtree(tmp, ignore_errors=True)
print("failures: %d" % fails)
sys.exit(1 if fails else 0)
