"""The state of one plugin process and the calls that every part of the SDK shares: the one
handler lock, failure reports, logging, requests to the host and the exit."""

import json
import math
import os
import sys
import threading

from . import _channel, _checks, _folder

MAX_TRACEBACK = 65_536
MAX_WARNINGS = 256  # distinct one-time warnings; later ones are not logged


def exit_now(code=0):
    """Ends the process at once: the plugin's own threads must not keep it alive."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError, AttributeError):
            pass
    os._exit(code)


def jsonable(value, depth=0):
    """`value` with everything JSON cannot carry written as text (for log fields)."""
    if depth > 64:
        return repr(value)
    if isinstance(value, dict):
        return {str(k): jsonable(v, depth + 1) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [jsonable(v, depth + 1) for v in value]
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    return str(value)


def one_line(error):
    text = "%s: %s" % (type(error).__name__, error) if str(error) else type(error).__name__
    return " ".join(text.split())


class Core:
    def __init__(self):
        self.lock = threading.RLock()  # the one lock every handler runs under
        self.plugin_id = os.environ.get("PLIVOR_PLUGIN_ID", "")
        # Folders as text: pathlib, traceback and copy are imported where they are used, so a
        # plugin that never needs them does not hold their modules all day.
        self.plugin_dir = (os.environ.get("PLIVOR_PLUGIN_DIR")
                           or os.path.dirname(os.path.abspath(sys.argv[0] or ".")))
        self.data_dir = os.environ.get("PLIVOR_PLUGIN_DATA_DIR") or None
        self.settings = {}
        self.language = "en"
        self.locale = {}
        self.capabilities = ()
        self.offered_providers = None
        self.initialized = False
        self.running = False
        self.ready = []
        self.actions = {}  # (tile id, action or None) -> handlers
        self.settings_changed = []
        self.providers = {}  # kind -> [interval, handlers]
        self.handlers = {"audio.event": [], "ui.popup.event": []}
        self.commands = {}  # name -> (declaration entry, handler)
        self._warned = set()
        self._tiles = None
        self._catalogs = None
        self._state_lock = threading.Lock()
        reader, writer = _channel.claim_stdio()
        self.reader = reader
        self.channel = _channel.Channel(writer, on_broken=lambda: exit_now(0))

    # Handlers

    def call(self, where, fn, *args):
        """Runs a handler under the lock; (True, result), or (False, None) after a logged failure."""
        with self.lock:
            try:
                return True, fn(*args)
            except SystemExit as e:
                self._exit_for(e)
            except KeyboardInterrupt:
                exit_now(1)
            except Exception as e:
                self.report_failure(where, e)
                return False, None

    def _exit_for(self, e):
        code = e.code
        if code is None or _checks.is_int(code):
            exit_now(code or 0)
        sys.stderr.write("%s\n" % (code,))
        exit_now(1)

    def report_failure(self, where, error):
        """One log entry per failure, with the traceback; the plugin goes on."""
        import traceback

        tb = "".join(traceback.format_exception(type(error), error, error.__traceback__))
        if len(tb) > MAX_TRACEBACK:
            tb = "...\n" + tb[-MAX_TRACEBACK:]
        self.log("error", "%s failed: %s" % (where, one_line(error)), {"traceback": tb})

    def add_handler(self, method, fn):
        if not callable(fn):
            raise TypeError("a handler must be callable, not %s" % type(fn).__name__)
        self.handlers[method].append(fn)

    # Logging

    def log(self, level, message, fields=None):
        params = {"level": level, "message": message}
        if fields:
            params["fields"] = fields
        try:
            self.channel.notify("log", params)
        except (TypeError, ValueError):
            params["fields"] = jsonable(fields)
            self.channel.notify("log", params)

    def warn_once(self, key, text):
        with self._state_lock:
            if key in self._warned or len(self._warned) >= MAX_WARNINGS:
                return
            self._warned.add(key)
        self.log("warn", text)

    # Requests to the host

    def request(self, method, params):
        if not self.initialized:
            raise RuntimeError("%s was called before the host initialized the plugin; call it from a "
                               "handler such as @app.on_ready" % method)
        if threading.current_thread().name == "plivor-reader":
            raise RuntimeError("%s cannot wait for the host on the reader thread" % method)
        return self.channel.request(method, params)

    def desktop_request(self, capability, method, params):
        if capability not in self.capabilities and self.initialized:
            raise RuntimeError("%s is not available: this host offers %s; check app.capabilities first"
                               % (method, ", ".join(self.capabilities) or "nothing"))
        return self.request(method, params)

    # Settings

    def take_settings(self, value):
        if not isinstance(value, dict):
            self.warn_once("settings-type", "the stored settings are %s, not a JSON object; app.settings "
                           "is {} until they are saved again" % type(value).__name__)
            value = {}
        with self._state_lock:
            self.settings = value

    def settings_copy(self):
        import copy

        with self._state_lock:
            return copy.deepcopy(self.settings)

    # The plugin folder

    def check_tile(self, tile_id):
        if self._tiles is None:
            self._tiles = _folder.declared_tile_ids(self.plugin_dir) or False
        _checks.tile_id(tile_id, self._tiles or None)

    def translate(self, key):
        if not isinstance(key, str):
            raise TypeError("t() needs a string key, not %s" % type(key).__name__)
        if not self.initialized:
            self.warn_once("t-early", "app.t(%s) ran before initialize and returned the key; call t() from "
                           "@app.on_ready or later" % json.dumps(key))
            return key
        if self._catalogs is None:
            self._catalogs = _folder.Catalogs(self.plugin_dir, lambda text: self.warn_once(text, text))
        text = self._catalogs.lookup(key, self.language)
        if text is None:
            text = self.locale.get(key)
        if text is None:
            files = "locales/en.json" if self.language == "en" else "locales/%s.json and locales/en.json" % self.language
            self.warn_once(("t", key), "locale key %s is missing in %s; add it" % (json.dumps(key), files))
            return key
        return text

    # initialize

    def take_initialize(self, params):
        if not isinstance(params, dict):
            params = {}
        if isinstance(params.get("pluginId"), str):
            self.plugin_id = params["pluginId"]
        if isinstance(params.get("pluginDir"), str) and params["pluginDir"]:
            self.plugin_dir = params["pluginDir"]
        if isinstance(params.get("dataDir"), str) and params["dataDir"]:
            self.data_dir = params["dataDir"]
        if isinstance(params.get("language"), str) and params["language"]:
            self.language = params["language"]
        locale = params.get("locale")
        if isinstance(locale, dict):
            self.locale = {k: v for k, v in locale.items() if isinstance(v, str)}
        capabilities = params.get("capabilities")
        if isinstance(capabilities, list):
            self.capabilities = tuple(c for c in capabilities if isinstance(c, str))
        providers = params.get("providers")
        if isinstance(providers, list):
            self.offered_providers = tuple(p for p in providers if isinstance(p, str))
        self.take_settings(params.get("settings", {}))
        return {"commands": [entry for entry, _ in self.commands.values()], "actions": self.declared_actions()}

    def declared_actions(self):
        """The action names each tile handles, so the host can refuse one nobody handles; a tile
        with a handler for every action is left out (the host then checks nothing for it)."""
        tiles = _folder.declared_tile_ids(self.plugin_dir) or []
        for tile, _ in self.actions:
            if tile not in tiles:
                tiles.append(tile)
        out = {}
        for tile in tiles:
            if (tile, None) in self.actions:
                continue
            out[tile] = sorted(action for t, action in self.actions if t == tile and action is not None)
        return out
