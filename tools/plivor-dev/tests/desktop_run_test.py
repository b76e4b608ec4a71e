#!/usr/bin/env python3
"""plivor-dev desktop-run with a real Python plugin, as a reviewer runs it: ten renders of one
tile at once ring the bar once and the bar's take holds only the last HTML; a managed popup is
accepted with an instance id and, with --auto-show, its plugin hears it was shown; without
--auto-show it hears nothing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

DEV = sys.argv[1]
FIXTURES = Path(__file__).parent / "fixtures"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def desktop_run(folder, *flags):
    record = folder / "record"
    record.unlink(missing_ok=True)
    environment = dict(os.environ, PLIVOR_TEST_RECORD=str(record))
    out = subprocess.run([DEV, "desktop-run", str(folder), "--seconds", "3", *flags], capture_output=True, text=True,
                         timeout=120, env=environment)
    lines = out.stdout.splitlines()
    data = next((l.split(" ", 2)[2] for l in lines if l.startswith("data folder ")), None)
    if data and data.startswith(tempfile.gettempdir() + "/plivor-desktop-run-"):
        shutil.rmtree(data, ignore_errors=True)
    received = [json.loads(l) for l in record.read_text().splitlines()] if record.exists() else []
    check(out.returncode == 0, f"desktop-run {flags} exited {out.returncode}: {out.stderr[-2000:]}")
    return lines, received


work = Path(tempfile.mkdtemp(prefix="plivor-desktop-run-test-"))
try:
    shutil.copy(FIXTURES / "desktop_plugin.py", work / "plugin.py")
    shutil.copy(FIXTURES / "desktop_plugin.json", work / "plivor.json")

    lines, received = desktop_run(work, "--auto-show")
    doorbells = [l for l in lines if l.startswith("event plugin-ui-bar ")]
    takes = [l for l in lines if l.startswith("take bar ")]
    check(doorbells == ["event plugin-ui-bar {}"], f"one bar doorbell for the burst: {doorbells}")
    check(len(takes) == 1, f"one take by the bar: {takes}")
    if takes:
        items = json.loads(takes[0][len("take bar "):])
        check(items == [{"html": "<b>xxxxxxxxx</b>", "pluginId": "desk", "target": "tile", "tileId": "main"}],
              f"the take holds the last HTML only: {items}")
    answer = next((m for m in received if m.get("id") == 900), None)
    check(answer == {"id": 900, "jsonrpc": "2.0", "result": {"instanceId": 1, "state": "accepted"}},
          f"ui.popup.show accepted with an instance id: {answer}")
    events = [m["params"] for m in received if m.get("method") == "ui.popup.event"]
    check(events == [{"instanceId": 1, "popupId": "hello", "tileId": "main", "state": "shown", "reason": "surface"}],
          f"the plugin hears its popup was shown: {events}")
    check("notify ui.popup.event " + json.dumps(events[0], separators=(",", ":")) in lines if events else False,
          "desktop-run prints the notification it sends")
    check("event managed-popups-changed null" in lines, "the notifications window is told to fetch the list")

    lines, received = desktop_run(work)
    check(not [m for m in received if m.get("method") == "ui.popup.event"], "without --auto-show nothing is shown")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
