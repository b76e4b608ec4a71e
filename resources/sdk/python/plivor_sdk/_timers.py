"""The `every(seconds)` timers: one thread, the ticks run under the handler lock."""

import heapq
import threading
import time


class Timers:
    def __init__(self, call):
        self._call = call  # call(where, fn): runs fn under the handler lock, reporting a failure
        self._cond = threading.Condition()
        self._heap = []
        self._waiting = []  # (period, fn, where) added before start
        self._seq = 0
        self._started = False

    def add(self, period, fn, where):
        with self._cond:
            if self._started:
                self._push(time.monotonic() + period, period, fn, where)
                self._cond.notify()
            else:
                self._waiting.append((period, fn, where))

    def start(self):
        """The first tick of each timer falls one period after this moment."""
        with self._cond:
            if self._started:
                return
            self._started = True
            now = time.monotonic()
            for period, fn, where in self._waiting:
                self._push(now + period, period, fn, where)
            self._waiting = []
        threading.Thread(target=self._run, name="plivor-timers", daemon=True).start()

    def _push(self, due, period, fn, where):
        self._seq += 1
        heapq.heappush(self._heap, (due, self._seq, period, fn, where))

    def _run(self):
        while True:
            with self._cond:
                while True:
                    if not self._heap:
                        self._cond.wait()
                        continue
                    delay = self._heap[0][0] - time.monotonic()
                    if delay <= 0:
                        due, _, period, fn, where = heapq.heappop(self._heap)
                        break
                    self._cond.wait(delay)
            self._call(where, fn)
            now = time.monotonic()
            following = due + period
            if following <= now:  # ticks missed while the lock was busy are skipped, not bunched
                following = now + period
            with self._cond:
                self._push(following, period, fn, where)
