"""The desktop services a plugin reaches through the host: sound playback and managed popups.

Both exist only when the host runs with windows (`"audio"` and `"popups"` in
`app.capabilities`); every call waits for the host's answer and raises RpcError on a refusal.
"""

from . import _checks


def _source(path, root):
    if isinstance(path, dict):
        return path
    if not isinstance(path, str):
        raise TypeError("a sound is a path string or a {'root', 'path'} dict, not %s" % type(path).__name__)
    if root not in ("plugin", "data"):
        raise ValueError("root %r is not 'plugin' (the plugin's folder) or 'data' (its data folder)" % (root,))
    return {"root": root, "path": path}


class Audio:
    """`app.audio`: sound files of the plugin's folder or data folder, at most 4 playing per plugin
    and 32 in all. Each method answers the playback's status as the host reports it."""

    def __init__(self, core):
        self._core = core

    def _call(self, method, params):
        return self._core.desktop_request("audio", "audio." + method, params)

    def play(self, playback_id, path, *, root="plugin", volume=100, loop=False):
        """Starts `path` (relative, "/" between parts) under `playback_id`; the same id replaces it."""
        return self._call("play", {"playbackId": playback_id, "source": _source(path, root),
                                   "volume": volume, "loop": loop})

    def pause(self, playback_id):
        return self._call("pause", {"playbackId": playback_id})

    def resume(self, playback_id):
        return self._call("resume", {"playbackId": playback_id})

    def stop(self, playback_id):
        return self._call("stop", {"playbackId": playback_id})

    def set_volume(self, playback_id, volume):
        return self._call("setVolume", {"playbackId": playback_id, "volume": volume})

    def seek(self, playback_id, position_ms):
        return self._call("seek", {"playbackId": playback_id, "positionMs": position_ms})

    def status(self, playback_id):
        return self._call("status", {"playbackId": playback_id})

    def on_event(self, handler):
        """Decorator: `handler(status)` for every `audio.event` (playing, paused, stopped, ended, error)."""
        self._core.add_handler("audio.event", handler)
        return handler


class Popups:
    """`app.popups`: toasts the plugin shows and dismisses itself, addressed by tile and popup id."""

    def __init__(self, core):
        self._core = core

    def show(self, tile_id, popup_id, html, ttl_ms=None, sound=None):
        """Shows (or replaces) a popup; `ttl_ms` None keeps it until dismissed, `sound` plays once."""
        self._core.check_tile(tile_id)
        _checks.popup_id(popup_id)
        _checks.html(html)
        if len(html.encode("utf-8", "replace")) > _checks.MAX_POPUP_HTML:
            raise ValueError("popup html is larger than %d bytes; shorten it" % _checks.MAX_POPUP_HTML)
        _checks.ttl_ms(ttl_ms)
        params = {"tileId": tile_id, "popupId": popup_id, "html": html}
        if ttl_ms is not None:
            params["ttlMs"] = ttl_ms
        if sound is not None:
            params["sound"] = _source(sound, "plugin")
        return self._core.desktop_request("popups", "ui.popup.show", params)

    def dismiss(self, tile_id, popup_id):
        return self._core.desktop_request("popups", "ui.popup.dismiss", {"tileId": tile_id, "popupId": popup_id})

    def on_event(self, handler):
        """Decorator: `handler(event)` for every `ui.popup.event` (shown, dismissed, expired, dropped...)."""
        self._core.add_handler("ui.popup.event", handler)
        return handler
