"""The run loop: one reader of the host's lines, and the dispatcher that runs the handlers.

The reader answers `ping` and `shutdown` itself, so a slow handler never makes the host think
the plugin hangs; everything else goes, in order, through a bounded queue to the dispatcher on
the thread that called `run()`. Start order: initialize, provider subscriptions, `on_ready`,
timers, serving.
"""

import json
import queue
import sys
import threading

from . import _channel
from ._core import exit_now, one_line
from ._timers import Timers

MAX_QUEUED = 1024
SHUTDOWN_GRACE = 2.0  # how long `shutdown` waits for a running handler to finish


class Server:
    def __init__(self, core):
        self.core = core
        self.queue = queue.SimpleQueue()
        self.timers = Timers(core.call)

    def run(self):
        core = self.core
        if core.running:
            raise RuntimeError("app.run() was called twice; call it once, at the end of the script")
        core.running = True
        threading.Thread(target=self._read_guarded, name="plivor-reader", daemon=True).start()
        while True:
            item = self.queue.get()
            try:
                self._dispatch(*item)
            except _channel.RpcError:
                pass  # an answer that could not be sent; the connection is going away
            except Exception as e:  # a fault of the SDK itself: say so and keep serving
                core.report_failure("plivor_sdk dispatch", e)

    # The reader thread

    def _read_guarded(self):
        try:
            self._read()
        except BaseException:
            import traceback

            traceback.print_exc(file=sys.stderr)
            exit_now(1)
        exit_now(0)  # the host closed our stdin: nothing can reach us any more

    def _read(self):
        core, channel = self.core, self.core.channel
        oversized = lambda: core.warn_once("oversized", "a message from the host was longer than %d bytes and "
                                           "was dropped" % _channel.MAX_INCOMING_LINE)
        for line in _channel.read_lines(core.reader, oversized):
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            if not isinstance(msg, dict) or msg.get("jsonrpc") != "2.0":
                continue
            method = msg.get("method")
            if not isinstance(method, str):
                rid = msg.get("id")
                if isinstance(rid, int) and not isinstance(rid, bool):
                    if "error" in msg:
                        channel.deliver(rid, error=_channel.error_of(msg["error"]))
                    elif "result" in msg:
                        channel.deliver(rid, result=msg["result"])
                continue
            params = msg.get("params", {})
            rid = msg.get("id")
            if rid is None:
                self._enqueue(("note", None, method, params))
            elif method == "ping":
                channel.respond(rid, {})
            elif method == "shutdown":
                self._shutdown(rid)
            else:
                self._enqueue(("request", rid, method, params))
        channel.close_pending()

    def _enqueue(self, item):
        if self.queue.qsize() < MAX_QUEUED:  # the reader is the only producer, so this holds
            self.queue.put(item)
        elif item[0] == "request":
            self.core.channel.respond_error(item[1], -32000, "plugin is busy: %d messages wait for its "
                                            "handlers; retry later" % MAX_QUEUED)
        else:
            self.core.warn_once(("dropped", item[2]), "%s notifications were dropped while %d messages waited "
                                "for the handlers; keep handlers short" % (item[2], MAX_QUEUED))

    def _shutdown(self, rid):
        held = self.core.lock.acquire(timeout=SHUTDOWN_GRACE)  # let a handler finish its write
        try:
            self.core.channel.respond(rid, {})
        except (OSError, ValueError):
            pass
        finally:
            if held:
                self.core.lock.release()
        exit_now(0)

    # The dispatcher

    def _dispatch(self, kind, rid, method, params):
        core = self.core
        if kind == "request":
            if method == "initialize":
                self._initialize(rid, params)
            elif method == "command.call":
                self._command(rid, params)
            else:
                core.channel.respond_error(rid, -32601, 'unknown method "%s"' % method)
            return
        if not isinstance(params, dict):
            return
        if method == "event":
            self._event(params)
        elif method == "settings.changed":
            core.take_settings(params.get("settings", {}))
            for fn in list(core.settings_changed):
                core.call("on_settings_changed handler %s" % handler_name(fn), fn, core.settings_copy())
        elif method == "provider.data":
            # One subscription per kind, so the kind alone names the handlers.
            kind_name = params.get("kind")
            entry = core.providers.get(kind_name) if isinstance(kind_name, str) else None
            for fn in list(entry[1]) if entry else ():
                core.call("on_provider(%r) handler %s" % (kind_name, handler_name(fn)), fn, params.get("data"))
        elif method in core.handlers:
            for fn in list(core.handlers[method]):
                core.call("%s handler %s" % (method, handler_name(fn)), fn, params)

    def _initialize(self, rid, params):
        core = self.core
        if core.initialized:
            core.channel.respond_error(rid, -32600, "initialize was already answered")
            return
        core.channel.respond(rid, core.take_initialize(params))
        core.initialized = True
        for kind, (interval, _) in core.providers.items():
            if core.offered_providers is not None and kind not in core.offered_providers:
                core.warn_once(("provider", kind), "this host offers no %s provider; its on_provider handlers "
                               "will not run" % kind)
                continue
            try:
                core.request("provider.subscribe", {"kind": kind, "intervalMs": interval})
            except _channel.RpcError as e:
                core.log("warn", "provider.subscribe %s failed: %s" % (kind, e))
        for fn in list(core.ready):
            core.call("on_ready handler %s" % handler_name(fn), fn)
        self.timers.start()

    def _command(self, rid, params):
        core = self.core
        name = params.get("command") if isinstance(params, dict) else None
        arguments = params.get("arguments", {}) if isinstance(params, dict) else None
        found = core.commands.get(name) if isinstance(name, str) else None
        if found is None:
            core.channel.respond_error(rid, -32601, "unknown command %s" % json.dumps(name))
            return
        with core.lock:
            try:
                result = found[1](arguments)
            except SystemExit as e:
                core._exit_for(e)
            except Exception as e:
                core.report_failure('command "%s"' % name, e)
                core.channel.respond_error(rid, -32000, 'command "%s" failed: %s' % (name, one_line(e)))
                return
        try:
            core.channel.respond(rid, result)
        except (TypeError, ValueError) as e:
            text = 'command "%s" returned a result the host cannot take: %s' % (name, one_line(e))
            core.log("error", text)
            core.channel.respond_error(rid, -32603, text)

    def _event(self, params):
        core = self.core
        tile, action, value = params.get("tileId"), params.get("action"), params.get("value")
        if not isinstance(tile, str) or not isinstance(action, str):
            return
        handlers = core.actions.get((tile, action))
        if handlers:
            for fn in list(handlers):
                core.call("on_action(%r, %r) handler %s" % (tile, action, handler_name(fn)), fn, value)
            return
        handlers = core.actions.get((tile, None))
        if handlers:
            for fn in list(handlers):
                core.call("on_action(%r) handler %s" % (tile, handler_name(fn)), fn, action, value)
            return
        core.warn_once(("action", tile, action), 'action "%s" on tile "%s" has no handler; add '
                       '@app.on_action("%s", "%s")' % (action, tile, tile, action))


def handler_name(fn):
    return getattr(fn, "__qualname__", None) or repr(fn)
