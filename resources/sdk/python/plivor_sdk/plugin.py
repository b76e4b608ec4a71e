"""`Plugin`, the one object a plivor plugin script works with.

    from plivor_sdk import Plugin

    app = Plugin()

    @app.on_ready
    def ready():
        app.render("main", "tile", "<div class='pv-tile'>" + app.t("main.hello") + "</div>")

    if __name__ == "__main__":
        app.run()

Every handler (on_ready, every, on_action, on_provider, on_settings_changed, command, and the
audio and popup events) runs under one lock, so handlers never run at the same time. An
exception in a handler is logged with its traceback and the plugin goes on. `print` writes to
the plugin log (stderr); the protocol channel is the SDK's alone.
"""

from . import _checks
from ._core import Core
from ._desktop import Audio, Popups
from ._serve import Server, handler_name

_instances = []


class Plugin:
    def __init__(self):
        if _instances:
            raise RuntimeError("a plugin process has exactly one Plugin(); reuse the first one")
        _instances.append(self)
        self._core = Core()
        self._server = Server(self._core)
        self._audio = Audio(self._core)
        self._popups = Popups(self._core)

    # Drawing

    def render(self, tile_id, target, html, ttl_ms=None):
        """Sends HTML for one surface of a declared tile: target "tile", "flyout", "hover" or
        "popup"; `ttl_ms` None keeps it until the next render, else it expires after that time."""
        core = self._core
        core.check_tile(tile_id)
        _checks.target(target)
        _checks.html(html)
        _checks.ttl_ms(ttl_ms)
        params = {"tileId": tile_id, "target": target, "html": html}
        if ttl_ms is not None:
            params["ttlMs"] = ttl_ms
        core.channel.notify("ui.render", params)

    # Handlers

    def on_ready(self, fn):
        """Decorator: runs once after initialize and the provider subscriptions; render here first."""
        _callable(fn)
        self._core.ready.append(fn)
        return fn

    def every(self, seconds):
        """Decorator: runs the function every `seconds`, the first time one period after on_ready."""
        _checks.seconds(seconds)

        def register(fn):
            _callable(fn)
            self._server.timers.add(float(seconds), fn, "every(%g) handler %s" % (seconds, handler_name(fn)))
            return fn
        return register

    def on_action(self, tile_id, action=None):
        """Decorator for a tile's `data-action` clicks: `fn(value)` for one action, or
        `fn(action, value)` for every action of the tile that has no handler of its own. `value`
        is the element's data-value, or the dict of its form's data-field values, or None."""
        self._core.check_tile(tile_id)
        if action is not None and not isinstance(action, str):
            raise TypeError("action must be a string or None, not %s" % type(action).__name__)

        def register(fn):
            _callable(fn)
            self._core.actions.setdefault((tile_id, action), []).append(fn)
            return fn
        return register

    def on_provider(self, kind, interval_ms=0):
        """Decorator: `fn(data)` for each sample of a system data provider ("cpu", "memory",
        "disk", "network", "battery", "media", "audio"); interval 0 is the provider's default."""
        _checks.provider(kind, interval_ms)
        core = self._core
        if core.running:
            raise RuntimeError("on_provider must be registered before app.run()")
        entry = core.providers.setdefault(kind, [interval_ms, []])
        if entry[0] != interval_ms:
            raise ValueError("provider %s is already subscribed at %d ms; the host takes one interval per kind"
                             % (kind, entry[0]))

        def register(fn):
            _callable(fn)
            entry[1].append(fn)
            return fn
        return register

    def provider_action(self, kind, action, **args):
        """Asks a provider to act: ("media", "play" | "pause" | "playPause" | "next" | "previous",
        sessionId=...) or ("audio", "setVolume", volumePercent=0..100) / ("audio", "setMuted", muted=...)."""
        return self._core.request("provider.action", {**args, "kind": kind, "action": action})

    def on_settings_changed(self, fn):
        """Decorator: `fn(settings)` whenever the user or the plugin changed the settings."""
        _callable(fn)
        self._core.settings_changed.append(fn)
        return fn

    def command(self, name, description, input_schema=None, output_schema=None):
        """Decorator: offers `fn(arguments)` to agents as a command; its return value is the answer.
        Schemas are JSON Schema objects (default: any object in, anything out)."""
        core = self._core
        if core.running:
            raise RuntimeError("commands are declared in the initialize answer; register them before app.run()")
        if input_schema is None:
            input_schema = {"type": "object"}
        if output_schema is None:
            output_schema = {}
        entry = _checks.command(name, description, input_schema, output_schema,
                                [e for e, _ in core.commands.values()])

        def register(fn):
            _callable(fn)
            core.commands[name] = (entry, fn)
            return fn
        return register

    # Settings

    @property
    def settings(self):
        """A copy of the current settings (a dict); write them with set_settings({**app.settings, ...})."""
        return self._core.settings_copy()

    def get_settings(self):
        """Reads the settings from the host and returns them."""
        result = self._core.request("settings.get", {})
        self._core.take_settings(result.get("settings", {}) if isinstance(result, dict) else {})
        return self._core.settings_copy()

    def set_settings(self, settings):
        """Replaces the whole settings object; raises RpcError when the host refuses to save it."""
        if not isinstance(settings, dict):
            raise TypeError("set_settings needs a dict, not %s" % type(settings).__name__)
        self._core.request("settings.set", {"settings": settings})
        import copy

        self._core.take_settings(copy.deepcopy(settings))

    # Where and who

    @property
    def data_dir(self):
        """The plugin's own data folder (~/.plivor/data/<plugin-id>/): the only place it writes."""
        from pathlib import Path

        return Path(self._core.data_dir) if self._core.data_dir else None

    @property
    def plugin_dir(self):
        """The plugin's code folder (~/.plivor/plugins/<plugin-id>/)."""
        from pathlib import Path

        return Path(self._core.plugin_dir)

    @property
    def plugin_id(self):
        return self._core.plugin_id

    @property
    def language(self):
        """The user-interface language code, "en" until initialize."""
        return self._core.language

    @property
    def locale(self):
        """The host's user-interface strings for the language (a dict of texts)."""
        return dict(self._core.locale)

    def t(self, key):
        """The text of `key` from locales/<language>.json (then locales/en.json); the key itself when
        missing, and before initialize."""
        return self._core.translate(key)

    @property
    def capabilities(self):
        """The host services on offer: "commands", and "popups" and "audio" when it has windows."""
        return self._core.capabilities

    def log(self, level, message, **fields):
        """Writes one entry into the plugin's log: level "debug", "info", "warn" or "error"."""
        _checks.log_level(level)
        self._core.log(level, str(message), fields or None)

    # Desktop services

    @property
    def audio(self):
        """Sound playback: app.audio.play(playback_id, path), pause, resume, stop, set_volume, seek, status."""
        return self._audio

    @property
    def popups(self):
        """Managed popups: app.popups.show(tile_id, popup_id, html, ttl_ms=None, sound=None), dismiss."""
        return self._popups

    # Serving

    def run(self):
        """Serves the host until it asks the plugin to shut down or closes the connection; the process
        then ends (there is no shutdown hook)."""
        self._server.run()


def _callable(fn):
    if not callable(fn):
        raise TypeError("a handler must be callable, not %s" % type(fn).__name__)
