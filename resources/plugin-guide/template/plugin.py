# /// script
# requires-python = ">=3.12"
# dependencies = []
# ///
"""Folder watch: how much one folder holds, against a limit, with a popup when it grows past it.

App icon: an optional icon.png (or icon.jpg, icon.jpeg, icon.ico, icon.webp; 128 x 128) beside
plivor.json becomes the plugin's icon in the settings and the store. This template ships none
and its tile sets "usePluginIcon": false, so the tile shows its own cover; set it to true to put
that image on the tile instead.

Cover: the tile is drawn as one of the UI kit's cover layouts. The coverLayout setting
("progressRing", "statSplit", "basic") lets the user choose; views.tile() draws the chosen one
with the same structure in the empty, measured and error states.
"""

import json
import os
import threading
import time

from plivor_sdk import Plugin, RpcError

import views

TILE = "folder"
REFRESH_SECONDS = 600
MAX_ENTRIES = 200_000  # one measurement stops after this many folder entries
DEFAULTS = {"folder": "~/Downloads", "limitGb": 5, "coverLayout": "progressRing"}
VALID = {
    "folder": lambda v: isinstance(v, str) and v.strip() != "",
    "limitGb": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool) and 0 < v < 1e9,
    "coverLayout": lambda v: v in views.LAYOUTS,
}

app = Plugin()

# Everything the worker thread and the handlers share, behind one lock of our own.
lock = threading.Lock()
state = {"folder": None, "size": None, "files": 0, "measuredAt": None, "error": None, "busy": False}
warned = set()


def settings():
    """The settings with every unusable value replaced by its default (and logged once)."""
    current = app.settings
    result = {}
    for name, default in DEFAULTS.items():
        value = current.get(name, default)
        if not VALID[name](value):
            if (name, repr(value)) not in warned:
                warned.add((name, repr(value)))
                app.log("warn", "setting %s is unusable; using the default" % name, value=repr(value))
            value = default
        result[name] = value
    return result


def folder_path(s):
    return os.path.expanduser(s["folder"].strip())


# The cache: the last measurement, so the first render after a start shows real numbers.

def cache_file():
    return os.path.join(app.data_dir, "cache.json")


def load_cache():
    try:
        with open(cache_file(), encoding="utf-8") as f:
            cached = json.load(f)
    except (OSError, ValueError):
        return
    if isinstance(cached, dict) and isinstance(cached.get("size"), int):
        with lock:
            state.update(folder=cached.get("folder"), size=cached["size"], files=cached.get("files", 0),
                         measuredAt=cached.get("measuredAt"))


def save_cache(snapshot):
    """Written beside the cache and swapped in, so a crash never leaves half a file."""
    tmp = cache_file() + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(snapshot, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, cache_file())


# Measuring, on a worker thread: a big folder must not hold the handler lock.

def measure(root):
    """(total bytes, file count) of the regular files under root; links are not followed. Only an
    unreadable root is an error: an unreadable subfolder is skipped."""
    total = files = entries = 0
    pending = [root]
    while pending and entries < MAX_ENTRIES:
        folder = pending.pop()
        try:
            it = os.scandir(folder)
        except OSError:
            if folder == root:
                raise
            continue
        with it:
            for entry in it:
                entries += 1
                try:
                    if entry.is_dir(follow_symlinks=False):
                        pending.append(entry.path)
                    elif entry.is_file(follow_symlinks=False):
                        total += entry.stat(follow_symlinks=False).st_size
                        files += 1
                except OSError:
                    continue  # vanished or unreadable entries do not stop the count
    return total, files


def refresh():
    with lock:
        if state["busy"]:
            return
        state["busy"] = True
    threading.Thread(target=measure_and_render, args=(folder_path(settings()),), daemon=True).start()


def measure_and_render(folder):
    limit = settings()["limitGb"] * 1e9
    try:
        size, files = measure(folder)
        error = None
    except OSError as e:
        size, files, error = None, 0, e.strerror or str(e)
    with lock:
        before = state["size"] if state["folder"] == folder else None
        state.update(folder=folder, size=size, files=files, error=error, busy=False,
                     measuredAt=time.time() if error is None else state["measuredAt"])
        snapshot = {k: state[k] for k in ("folder", "size", "files", "measuredAt")}
    if error is None:
        try:
            save_cache(snapshot)
        except OSError as e:
            app.log("warn", "could not write the cache", error=str(e))
    else:
        app.log("warn", "could not measure the folder", folder=folder, error=error)
    render_all()
    if size is not None and size > limit and (before is None or before <= limit):
        alert()


# Drawing

def view():
    s = settings()
    limit = int(s["limitGb"] * 1e9)
    with lock:
        size = state["size"] if state["folder"] in (None, folder_path(s)) else None
        measured = state["measuredAt"]
        return {"folder": s["folder"], "size": size, "files": state["files"] if size is not None else 0,
                "limit": limit, "error": state["error"], "busy": state["busy"], "layout": s["coverLayout"],
                "over": size is not None and size > limit,
                "updated": time.strftime("%H:%M", time.localtime(measured)) if measured else None}


def render_all():
    v = view()
    app.render(TILE, "tile", views.tile(v, app.t))
    app.render(TILE, "hover", views.hover(v, app.t))
    app.render(TILE, "flyout", views.flyout(v, settings(), app.t))


def alert():
    html = views.popup(view(), app.t)
    if "popups" in app.capabilities:
        try:
            app.popups.show(TILE, "over-limit", html, ttl_ms=15000)
            return
        except RpcError as e:
            app.log("warn", "popup was refused; rendering it instead", error=str(e))
    app.render(TILE, "popup", html, ttl_ms=15000)


# Handlers

@app.on_ready
def ready():
    load_cache()
    render_all()
    refresh()


@app.every(REFRESH_SECONDS)
def periodic():
    refresh()


@app.on_action(TILE, "refresh")
def on_refresh(value):
    refresh()


@app.on_action(TILE, "save")
def on_save(value):
    fields = value if isinstance(value, dict) else {}
    changed = dict(settings())
    if isinstance(fields.get("folder"), str) and fields["folder"].strip():
        changed["folder"] = fields["folder"].strip()
    if "limitGb" in fields:
        try:
            changed["limitGb"] = float(fields["limitGb"])
        except (TypeError, ValueError):
            changed["limitGb"] = None
        if not VALID["limitGb"](changed["limitGb"]):
            app.log("warn", app.t("folder.limitInvalid"), value=fields["limitGb"])
            return
    if fields.get("coverLayout") in views.LAYOUTS:
        changed["coverLayout"] = fields["coverLayout"]
    app.set_settings({**app.settings, **changed})
    render_all()
    refresh()


@app.on_settings_changed
def on_settings(new_settings):
    render_all()
    refresh()


if __name__ == "__main__":
    app.run()
