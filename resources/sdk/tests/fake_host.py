"""A stand-in for the host on the other end of a plugin's pipes: it starts a plugin script with
the SDK on its path, writes JSON-RPC lines to it, records every line it writes back and answers
its requests from a table."""

import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SDK = os.path.join(os.path.dirname(HERE), "python")
WAIT = 10.0


class PluginProcess:
    def __init__(self, source, tiles=("main",), files=None, env=None, answers=None):
        """`source` is the plugin script; `files` maps further relative paths to their text."""
        self.dir = tempfile.TemporaryDirectory(prefix="plivor-sdk-test-")
        root = self.dir.name
        self.plugin_dir = os.path.join(root, "plugin")
        self.data_dir = os.path.join(root, "data")
        os.makedirs(self.plugin_dir)
        os.makedirs(self.data_dir)
        manifest = {"id": "probe", "name": "Probe", "version": "0.1.0", "protocolVersion": 1,
                    "runtime": "python", "entry": "plugin.py",
                    "tiles": [{"id": t, "name": t} for t in tiles]}
        self._write("plivor.json", json.dumps(manifest))
        self._write("plugin.py", source)
        for path, text in (files or {}).items():
            self._write(path, text)
        environ = dict(os.environ)
        environ.update({"PYTHONPATH": SDK, "PLIVOR_PLUGIN_ID": "probe", "PLIVOR_PLUGIN_DIR": self.plugin_dir,
                        "PLIVOR_PLUGIN_DATA_DIR": self.data_dir, "PYTHONUNBUFFERED": "1"})
        environ.update(env or {})
        # Requests of the plugin are answered from this table: method -> result, or a callable
        # (params) -> result; a callable may raise HostError for an error answer.
        self.answers = {"settings.get": {"settings": {}}, "settings.set": {}, "provider.subscribe": {}}
        self.answers.update(answers or {})
        self.received = []  # every message the plugin wrote, in order
        self.raw_stdout = []  # every stdout line as bytes
        self.stderr = []
        self._changed = threading.Condition()
        self._next_id = 0
        self._responses = {}
        self.proc = subprocess.Popen([sys.executable, "plugin.py"], cwd=self.plugin_dir, env=environ,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._threads = [threading.Thread(target=self._read_stdout, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for t in self._threads:
            t.start()

    def _write(self, path, text):
        full = os.path.join(self.plugin_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    # Reading what the plugin writes

    def _read_stdout(self):
        for raw in self.proc.stdout:
            self.raw_stdout.append(raw)
            msg = json.loads(raw)  # a line that is no JSON fails the reader thread: checked by tests
            with self._changed:
                if "method" not in msg:
                    self._responses[msg["id"]] = msg
                self.received.append(msg)
                self._changed.notify_all()
            if "method" in msg and "id" in msg:
                self._answer(msg)

    def _read_stderr(self):
        for raw in self.proc.stderr:
            with self._changed:
                self.stderr.append(raw.decode("utf-8", "replace"))
                self._changed.notify_all()

    def _answer(self, msg):
        answer = self.answers.get(msg["method"])
        reply = {"jsonrpc": "2.0", "id": msg["id"]}
        if answer is None:
            reply["error"] = {"code": -32601, "message": 'unknown method "%s"' % msg["method"]}
        else:
            try:
                reply["result"] = answer(msg.get("params")) if callable(answer) else answer
            except HostError as e:
                reply["error"] = {"code": e.code, "message": str(e)}
        self.send(reply)

    def wait_for(self, predicate, timeout=WAIT):
        """Waits until predicate() is true (it runs under the recording lock); returns its value."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out; received %r, stderr %r" % (self.received, self.stderr))
                self._changed.wait(left)

    def notifications(self, method):
        return [m["params"] for m in self.received if m.get("method") == method and "id" not in m]

    def requests(self, method):
        return [m for m in self.received if m.get("method") == method and "id" in m]

    def wait_notifications(self, method, count=1):
        return self.wait_for(lambda: len(self.notifications(method)) >= count and self.notifications(method))

    def logs(self, level=None):
        return [p for p in self.notifications("log") if level is None or p.get("level") == level]

    # Writing to the plugin

    def send(self, message):
        self.send_raw(json.dumps(message).encode() + b"\n")

    def send_raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params=None, wait=True):
        self._next_id += 1
        rid = self._next_id
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": {} if params is None else params})
        if not wait:
            return rid
        return self.wait_for(lambda: self._responses.get(rid))

    def initialize(self, **overrides):
        params = {"protocolVersion": 1, "pluginId": "probe", "dataDir": self.data_dir,
                  "pluginDir": self.plugin_dir, "settings": {}, "language": "en", "locale": {},
                  "providers": ["cpu", "memory", "disk", "network", "battery", "media", "audio"],
                  "capabilities": ["commands"]}
        params.update(overrides)
        return self.request("initialize", params)

    def close_stdin(self):
        self.proc.stdin.close()

    def exit_code(self, timeout=WAIT):
        """The exit code, once the readers have taken all the process wrote (its pipes at end)."""
        deadline = time.monotonic() + timeout
        code = self.proc.wait(timeout)
        for t in self._threads:
            t.join(max(deadline - time.monotonic(), 0))
        return code

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (OSError, ValueError):
                pass
        for t in self._threads:
            t.join(WAIT)
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class HostError(Exception):
    def __init__(self, message, code=-32000):
        super().__init__(message)
        self.code = code
