"""The run loop: one reader of the host's lines at a time, and the handlers on the thread that
called `run()`.

While messages come seldom, the reader thread reads them: it answers `ping` and `shutdown`
itself (so a slow handler never makes the host think the plugin hangs), delivers answers and
queues everything else, in order, for the run thread. Once they come close together (a plugin
driven request after request), the run thread reads them itself, so each is read, handled and
answered without a hand-off between threads; the reader thread then looks at it every TAKEOVER
seconds and reads in its place while a handler keeps it from reading that long, or at once when
a request waits for the host's answer, and takes reading back once the messages stop. Start
order: initialize, provider subscriptions, `on_ready`, timers, serving.
"""

import json
import queue
import sys
import threading
import time

from . import _channel
from ._core import exit_now, one_line
from ._timers import Timers

MAX_QUEUED = 1024
SHUTDOWN_GRACE = 2.0  # how long `shutdown` waits for a running handler to finish
TILE_CLICK = "tile"  # the action a click on the tile itself sends
# How close together messages make the run thread read them, and how long a handler may keep it
# from reading before the reader thread reads in its place.
TAKEOVER = 0.25


class Server:
    def __init__(self, core):
        self.core = core
        self.queue = queue.SimpleQueue()
        self.timers = Timers(core.call)
        self._lines = None
        self._read_lock = threading.Lock()  # held by the thread that reads the host's lines
        # Under this condition: whether the run thread reads its lines (dense), reads them now or
        # waits to, when it last stopped reading and how often, and whether an answer is awaited.
        self._state = threading.Lock()
        self._watch = threading.Condition(self._state)  # for waits; `with self._state` is cheaper
        self._dense = False
        self._run_reading = False
        self._run_wants_read = False
        self._stopped_at = 0.0
        self._stops = 0
        self._urgent = False
        self._done_at = 0.0  # when the run thread last finished a piece of work

    def run(self):
        core = self.core
        if core.running:
            raise RuntimeError("app.run() was called twice; call it once, at the end of the script")
        core.running = True
        oversized = lambda: core.warn_once("oversized", "a message from the host was longer than %d bytes and "
                                           "was dropped" % _channel.MAX_INCOMING_LINE)
        self._lines = _channel.read_lines(core.reader, oversized)
        core.channel.on_waiting = self._answer_awaited
        threading.Thread(target=self._guarded, args=(self._stand_by,), name="plivor-reader", daemon=True).start()
        while True:
            item = self._guarded(self._next)
            try:
                self._dispatch(*item)
            except _channel.RpcError:
                pass  # an answer that could not be sent; the connection is going away
            except Exception as e:  # a fault of the SDK itself: say so and keep serving
                core.report_failure("plivor_sdk dispatch", e)
            self._done_at = time.monotonic()

    @staticmethod
    def _guarded(fn):
        try:
            return fn()
        except BaseException:
            import traceback

            traceback.print_exc(file=sys.stderr)
            exit_now(1)

    # Reading, on either thread

    def _read_line(self):
        """The next line; the end of the connection ends the process (the host closed our stdin)."""
        line = next(self._lines, None)
        if line is None:
            self.core.channel.close_pending()
            exit_now(0)
        return line

    def _take(self, line):
        """Handles what needs no handler; returns the work a handler has to do, else None."""
        core, channel = self.core, self.core.channel
        try:
            msg = json.loads(line)
        except ValueError:
            return None
        if not isinstance(msg, dict) or msg.get("jsonrpc") != "2.0":
            return None
        method = msg.get("method")
        if not isinstance(method, str):
            rid = msg.get("id")
            if isinstance(rid, int) and not isinstance(rid, bool):
                if "error" in msg:
                    channel.deliver(rid, error=_channel.error_of(msg["error"]))
                elif "result" in msg:
                    channel.deliver(rid, result=msg["result"])
            return None
        params = msg.get("params", {})
        rid = msg.get("id")
        if rid is None:
            return ("note", None, method, params)
        if method == "ping":
            channel.respond(rid, {})
            return None
        if method == "shutdown":
            self._shutdown(rid)  # ends the process
        return ("request", rid, method, params)

    # The run thread

    def _next(self):
        """The next work for the handlers: what the reader thread queued, else a line read here."""
        state = self._state
        while True:
            if not self.queue.empty():
                return self.queue.get()
            with state:
                dense = self._dense
                self._run_wants_read = dense
            if not dense:
                item = self.queue.get()
                if time.monotonic() - self._done_at < TAKEOVER:  # close behind the last: read the next here
                    with state:
                        self._dense = True
                return item
            with self._read_lock:
                with state:
                    self._run_wants_read = False
                    if not self._dense:
                        continue  # the reader thread took reading back while this one waited
                    if not self.queue.empty():  # came in while the reader thread read
                        self._stopped()
                        continue
                    self._run_reading = True
                try:
                    while True:
                        item = self._take(self._read_line())
                        if item is not None:
                            return item
                finally:
                    with state:
                        self._run_reading = False
                        self._stopped()

    def _stopped(self):
        """The run thread stops reading (under the watch)."""
        self._stopped_at = time.monotonic()
        self._stops += 1
        if self.core.channel.awaiting():  # a timer's or a plugin thread's request: read its answer now
            self._urgent = True
            self._watch.notify()

    def _answer_awaited(self):
        """A request waits for the host: make sure some thread reads its answer."""
        with self._state:
            if not self._run_reading:
                self._urgent = True
                self._watch.notify()

    # The reader thread

    def _stand_by(self):
        while True:
            self._read_for_run()
            self._look_after_run()

    def _read_for_run(self):
        """Reads until the run thread wants to read again."""
        with self._read_lock:
            with self._state:
                self._urgent = False  # this thread reads now
            # Read without the lock: a flag set just after the look is seen after the next line,
            # as it would be had it been set just after that line.
            while not self._run_wants_read:
                item = self._take(self._read_line())
                if item is not None:
                    self._enqueue(item)

    def _look_after_run(self):
        """While the run thread reads its lines: returns when this thread has to read, in its place
        (a handler kept it from reading for TAKEOVER, or an answer is awaited) or for good (it read
        through a whole look without stopping: the messages have ended)."""
        watch = self._watch
        with watch:
            seen = None
            while True:
                if self._run_reading or self._run_wants_read:
                    if self._stops == seen:
                        self._dense = False
                        return
                    seen = self._stops
                    watch.wait(TAKEOVER)
                    continue
                if self._urgent:
                    return
                seen = self._stops  # the stop being timed
                waited = time.monotonic() - self._stopped_at
                if waited >= TAKEOVER:
                    return
                watch.wait(TAKEOVER - waited)

    def _enqueue(self, item):
        if self.queue.qsize() < MAX_QUEUED:  # the reader thread is the only producer, so this holds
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
        # The bar sends "tile" on every click on a tile, whether or not the plugin wants it: only
        # an action the plugin's own markup names is a slip when nothing handles it.
        if action == TILE_CLICK:
            return
        core.warn_once(("action", tile, action), 'action "%s" on tile "%s" has no handler; add '
                       '@app.on_action("%s", "%s")' % (action, tile, tile, action))


def handler_name(fn):
    return getattr(fn, "__qualname__", None) or repr(fn)
