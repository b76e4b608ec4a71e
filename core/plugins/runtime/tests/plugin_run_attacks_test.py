#!/usr/bin/env python3
"""plivor-dev plugin-run against plugins that attack their host, each a real Python plugin under
the real runtime, stopped with SIGTERM as the program is:

  deaf-burst   3000 ui.popup.show and never a read again: the stop takes the shutdown request's
               3 s and a kill, not the grace the plugin cannot have heard about; no abort
  read-burst   3000 ui.popup.show sent at once while the plugin reads: every one is answered,
               and the stop is quick
  kill-reaper  a child in a session of its own SIGKILLs the plugin's reaper: the child does not
               outlive the reaper, the plugin comes back, and the stop leaves nothing
  stop-reaper  the child SIGSTOPs the reaper: the stop still ends, killing reaper and child

Each case asserts exit status 0, no "aborting", "stopped" as the last status and no process of
the plugin left (found by this test's mark in the environment). Times are hang guards."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DEV, FIXTURE = sys.argv[1], sys.argv[2]
MARK = "plugin-run-attacks-%d" % os.getpid()
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def marked():
    """Live processes (no zombies) with this test's mark in their environment."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            env = Path("/proc", entry, "environ").read_bytes().split(b"\0")
            stat = Path("/proc", entry, "stat").read_text()
        except OSError:
            continue
        if ("PLIVOR_TEST_RUN=" + MARK).encode() in env and stat.rsplit(")", 1)[1].split()[0] not in "ZX":
            found.append(int(entry))
    return found


def alive(pid):
    try:
        state = Path("/proc", str(pid), "stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state not in "ZX"


def state_of(pid):
    try:
        return Path("/proc", str(pid), "stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def await_true(seconds, predicate):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Run:
    def __init__(self, work, mode, **env):
        self.folder = work / mode
        self.folder.mkdir()
        shutil.copy(FIXTURE, self.folder / "plugin.py")
        (self.folder / "plivor.json").write_text(
            '{"id":"attacker","name":"Attacker","version":"1","protocolVersion":1,"runtime":{"exec":null},'
            '"command":["python3","plugin.py"],"tiles":[{"id":"main","name":"Main"}]}')
        self.out = work / (mode + ".out")
        self.err = work / (mode + ".err")
        environment = dict(os.environ, PLIVOR_TEST_RUN=MARK, PLIVOR_TEST_MODE=mode,
                           PLIVOR_LOG="info,plivor_core::plugins::runner=debug", **env)
        environment.pop("PLIVOR_TEST_RECORD", None)
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen([DEV, "plugin-run", str(self.folder)], stdout=out, stderr=err,
                                            env=environment)

    def lines(self):
        return self.out.read_text().splitlines()

    def running(self, times=1):
        return self.lines().count("status running") >= times

    def stop(self, guard):
        """SIGTERM; the seconds until plivor-dev ended, or None when it outlived the guard."""
        started = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=guard)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        return time.monotonic() - started

    def finish(self, mode, elapsed, guard):
        lines = self.lines()
        check(elapsed is not None, "%s: plugin-run did not end within %g s of SIGTERM" % (mode, guard))
        check(self.process.returncode == 0, "%s: plugin-run exited with %s" % (mode, self.process.returncode))
        check("aborting" not in lines, "%s: the run was aborted" % mode)
        statuses = [l for l in lines if l.startswith("status ")]
        check(statuses and statuses[-1] == "status stopped", "%s: the last status is %s" % (mode, statuses[-1:]))
        check(await_true(5, lambda: not marked()), "%s: processes of the plugin are left: %s" % (mode, marked()))
        data = next((l[len("data folder "):] for l in lines if l.startswith("data folder ")), None)
        if data and data.startswith(tempfile.gettempdir() + "/plivor-plugin-run-"):
            shutil.rmtree(data, ignore_errors=True)
        if failures:
            sys.stderr.write("--- %s stdout\n%s\n--- stderr\n%s\n" % (mode, self.out.read_text(), self.err.read_text()[-4000:]))


def deaf_burst(work):
    full = work / "full"
    run = Run(work, "deaf-burst", PLIVOR_TEST_FULL=str(full))
    if not check(await_true(60, run.running), "deaf-burst: the plugin did not start"):
        return run.finish("deaf-burst", run.stop(15), 15)
    check(await_true(60, full.exists), "deaf-burst: the plugin's input never filled")
    elapsed = run.stop(15)
    run.finish("deaf-burst", elapsed, 15)
    check(elapsed is not None and elapsed < 4, "deaf-burst: the stop took %s s, not under 4" % elapsed)
    check("plugin did not read the shutdown request" in run.err.read_text(),
          "deaf-burst: the stop did not see that the shutdown request was never read")


def read_burst(work):
    answered = work / "answered"
    run = Run(work, "read-burst", PLIVOR_TEST_ANSWERED=str(answered))
    if check(await_true(120, answered.exists), "read-burst: not every request was answered"):
        check(answered.read_text().strip() == "3000", "read-burst: answers: %s" % answered.read_text())
    elapsed = run.stop(15)
    run.finish("read-burst", elapsed, 15)
    check(elapsed is not None and elapsed < 4, "read-burst: the stop took %s s" % elapsed)


def attacked_reaper(work, mode):
    pids_file = work / (mode + ".pids")
    run = Run(work, mode, PLIVOR_TEST_PIDS=str(pids_file))
    if not check(await_true(60, pids_file.exists), "%s: the attack did not happen" % mode):
        return run.finish(mode, run.stop(20), 20)
    child, reaper = (int(p) for p in pids_file.read_text().split())
    if mode == "kill-reaper":
        check(await_true(10, lambda: not alive(child)), "%s: the child outlived the reaper it killed" % mode)
        check(await_true(30, lambda: run.running(2)), "%s: the plugin did not come back" % mode)
    else:
        check(await_true(10, lambda: state_of(reaper) in ("T", "t")), "%s: the reaper is not stopped" % mode)
    elapsed = run.stop(20)
    run.finish(mode, elapsed, 20)
    check(not alive(child), "%s: the attacking child %d is left" % (mode, child))
    check(not alive(reaper), "%s: the reaper %d is left" % (mode, reaper))


work = Path(tempfile.mkdtemp(prefix="plivor-plugin-run-attacks-"))
try:
    deaf_burst(work)
    read_burst(work)
    attacked_reaper(work, "kill-reaper")
    attacked_reaper(work, "stop-reaper")
finally:
    for pid in marked():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("FAIL:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("plugin-run: deaf and reading bursts, a killed and a stopped reaper: every stop ends and leaves nothing")
