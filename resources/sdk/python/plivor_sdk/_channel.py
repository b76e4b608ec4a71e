"""The plugin's end of the host connection: JSON-RPC 2.0, one compact JSON text per line.

The protocol pipes are taken off file descriptors 0 and 1 when the plugin starts, so that
nothing else in the process (print, a C library, a child process) can write into the channel or
read from it: fd 1 then leads to stderr and fd 0 to the null device.
"""

import io
import json
import os
import sys
import threading

# The host drops a line longer than this (content bytes, the line feed not counted).
MAX_OUTGOING_LINE = 1_048_576
# What one line from the host may hold before it is discarded unread.
MAX_INCOMING_LINE = 8 * 1_048_576
# Requests of this plugin that may wait for an answer at once.
MAX_IN_FLIGHT = 32
REQUEST_TIMEOUT = 15.0

_dumps = json.JSONEncoder(separators=(",", ":"), ensure_ascii=False, allow_nan=False).encode


class RpcError(Exception):
    """A request to the host failed: an error answer, no answer in time or a closed connection.

    `code` is the JSON-RPC error code of an error answer, else None.
    """

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


def encode_line(message):
    """The bytes of one message line, line feed included; ValueError when the host would drop it."""
    data = _dumps(message).encode("utf-8", "replace")  # a lone surrogate cannot travel as UTF-8
    if len(data) > MAX_OUTGOING_LINE:
        raise ValueError(
            "%s message is %d bytes of JSON; the host accepts at most %d bytes per line, so send less"
            % (message.get("method", "response"), len(data), MAX_OUTGOING_LINE))
    return data + b"\n"


def claim_stdio():
    """Moves the protocol pipes to private descriptors; returns (reader, writer) binary files."""
    for stream in (sys.stdout, sys.__stdout__):
        try:
            if stream is not None:
                stream.flush()
        except (OSError, ValueError):
            pass
    in_fd = os.dup(0)  # duplicates are not inherited by child processes
    out_fd = os.dup(1)
    try:
        os.dup2(2, 1)
    except OSError:  # no stderr: stray output is lost rather than corrupting the channel
        _redirect(1, os.O_WRONLY)
    _redirect(0, os.O_RDONLY)
    sys.stdout = io.TextIOWrapper(io.FileIO(1, "w", closefd=False), encoding="utf-8",
                                  errors="backslashreplace", line_buffering=True)
    sys.stdin = io.TextIOWrapper(io.FileIO(0, "r", closefd=False), encoding="utf-8")
    return io.BufferedReader(io.FileIO(in_fd, "r"), 65536), io.FileIO(out_fd, "w")


def _redirect(fd, flags):
    null = os.open(os.devnull, flags)
    os.dup2(null, fd)
    os.close(null)


class _Slot:
    """Where the reader puts the answer to one request; a held lock is the cheapest wake-up."""

    __slots__ = ("lock", "result", "error", "closed")

    def __init__(self):
        self.lock = threading.Lock()
        self.lock.acquire()
        self.result = None
        self.error = None
        self.closed = False


class Channel:
    """One writer of the output pipe and the table of requests that wait for the host.

    `send` may be called from any thread; each message is written whole and flushed.
    """

    def __init__(self, writer, on_broken):
        self._writer = writer
        self._on_broken = on_broken
        self._write_lock = threading.Lock()
        self._pending = {}
        self._pending_lock = threading.Lock()
        self._next_id = 0
        self.on_waiting = None  # called once a request waits, so that some thread reads its answer

    def send(self, message):
        self.send_line(encode_line(message))

    def send_line(self, data):
        view = memoryview(data)
        with self._write_lock:
            try:
                while view:
                    n = self._writer.write(view)
                    if not n:
                        raise BrokenPipeError("the host stopped reading")
                    view = view[n:]
            except OSError:
                self._on_broken()
                raise

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def respond(self, request_id, result):
        self.send({"jsonrpc": "2.0", "id": request_id, "result": result})

    def respond_error(self, request_id, code, message):
        self.send({"jsonrpc": "2.0", "id": request_id, "error": {"code": code, "message": message}})

    def request(self, method, params, timeout=REQUEST_TIMEOUT):
        """The host's result; RpcError on an error answer, a timeout or a closed connection."""
        slot = _Slot()
        with self._pending_lock:
            if len(self._pending) >= MAX_IN_FLIGHT:
                raise RpcError("%s was not sent: %d requests already wait for the host; wait for an "
                               "answer before sending more" % (method, MAX_IN_FLIGHT))
            self._next_id += 1
            request_id = self._next_id
            self._pending[request_id] = slot
        try:
            if self.on_waiting is not None:
                self.on_waiting()
            self.send({"jsonrpc": "2.0", "id": request_id, "method": method, "params": params})
            answered = slot.lock.acquire(timeout=timeout)
        finally:
            with self._pending_lock:
                self._pending.pop(request_id, None)
        if not answered:  # an answer may have come in between the timeout and the removal
            answered = slot.lock.acquire(blocking=False)
        if not answered:
            raise RpcError("the host did not answer %s within %gs; outcome unknown, query state before "
                           "retrying" % (method, timeout))
        if slot.closed:
            raise RpcError("the host connection closed before it answered " + method)
        if slot.error is not None:
            raise RpcError(*slot.error)
        return slot.result

    def awaiting(self):
        """True while a request waits for its answer."""
        with self._pending_lock:
            return bool(self._pending)

    def deliver(self, request_id, result=None, error=None):
        """Completes a waiting request; an unknown id (late or never sent) is dropped."""
        with self._pending_lock:
            slot = self._pending.pop(request_id, None)
        if slot is not None:
            slot.result, slot.error = result, error
            slot.lock.release()

    def close_pending(self):
        with self._pending_lock:
            slots, self._pending = list(self._pending.values()), {}
        for slot in slots:
            slot.closed = True
            slot.lock.release()


def error_of(value):
    """(message, code) of an `error` member as the host writes it."""
    if isinstance(value, dict) and isinstance(value.get("message"), str):
        code = value.get("code")
        return value["message"], code if isinstance(code, int) and not isinstance(code, bool) else None
    return _dumps(value), None


def read_lines(reader, on_oversized):
    """Yields the lines of `reader` without their line end; longer lines are skipped whole."""
    while True:
        line = reader.readline(MAX_INCOMING_LINE + 1)
        if not line:
            return
        if line.endswith(b"\n"):
            line = line[:-1]
        elif len(line) > MAX_INCOMING_LINE:
            while True:  # consume the rest of the oversized line in bounded pieces
                rest = reader.readline(65536)
                if not rest or rest.endswith(b"\n"):
                    break
            on_oversized()
            continue
        if line.endswith(b"\r"):
            line = line[:-1]
        yield line
