#!/usr/bin/env python3
"""plivor-dev desktop-run with a real Python plugin, as a reviewer runs it: ten renders of one
tile at once ring the bar once and the bar's take holds only the last HTML; a managed popup is
accepted with an instance id and, with --auto-show, its plugin hears it was shown; without
--auto-show it hears nothing. A second plugin, on SDL's disk driver: a popup 30 ms after a tile
render delivers the batch at once; the fifth playback and a source outside the plugin folder are
refused with their texts; a tone at volume 50 captures at half the RMS of volume 100 and the
plugin hears it ended; the output's format is printed."""
import array
import json
import math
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


def desktop_run(folder, *flags, env=None):
    record = folder / "record"
    record.unlink(missing_ok=True)
    environment = dict(os.environ, PLIVOR_TEST_RECORD=str(record), **(env or {}))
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
    check(len(doorbells) == 1, f"one bar doorbell for the burst: {doorbells}")
    check(takes == [], f"the doorbell carries the items, so the bar takes nothing: {takes}")
    if doorbells:
        items = json.loads(doorbells[0][len("event plugin-ui-bar "):]).get("items")
        check(items == [{"html": "<b>xxxxxxxxx</b>", "pluginId": "desk", "seq": 1, "target": "tile", "tileId": "main"}],
              f"the doorbell holds the last HTML only: {items}")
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


def write_wav(path, seconds, amplitude):
    import wave
    frames = int(48000 * seconds)
    samples = array.array("h")
    for f in range(frames):
        v = int(32767 * amplitude * math.sin(2 * math.pi * 440 * f / 48000))
        samples.extend((v, v))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(samples.tobytes())


def audible_rms(capture):
    samples = array.array("f")
    samples.frombytes(capture.read_bytes()[: capture.stat().st_size // 4 * 4])
    loud = [x for x in samples if abs(x) > 1e-6]
    return math.sqrt(sum(x * x for x in loud) / len(loud)) if len(loud) > 30000 else None


work = Path(tempfile.mkdtemp(prefix="plivor-desktop-run-test-"))
try:
    shutil.copy(FIXTURES / "audio_plugin.py", work / "plugin.py")
    shutil.copy(FIXTURES / "desktop_plugin.json", work / "plivor.json")
    write_wav(work / "tone.wav", 0.4, 0.5)
    write_wav(work / "silent.wav", 3.0, 0.0)
    rms = {}
    for volume in (100, 50):
        capture = work / f"capture-{volume}.raw"
        lines, received = desktop_run(work, env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": str(capture),
                                                 "PLIVOR_TEST_VOLUME": str(volume)})
        check("audio output 48000 Hz 2 ch" in lines, f"the output's format is printed: {lines}")
        events = [l.split(" ", 2)[1] for l in lines if l.startswith("event ")]
        check("plugin-ui-bar" in events and "plugin-ui" in events and
              events.index("plugin-ui-bar") < events.index("plugin-ui"),
              f"the popup 30 ms after the render delivers the batch first: {events}")
        answers = {m["id"]: m for m in received if "id" in m and "method" not in m}
        check(all("result" in answers.get(20 + n, {}) for n in range(4)), "four playbacks are accepted")
        check(answers.get(24, {}).get("error", {}).get("message") ==
              "audio limit reached (4 per plugin, 32 total); stop another playback first",
              f"the fifth playback is refused: {answers.get(24)}")
        check(answers.get(25, {}).get("error", {}).get("message") ==
              "audio source must be a relative path inside this plugin's code or data folder",
              f"a source outside the folder is refused: {answers.get(25)}")
        ended = [m["params"] for m in received if m.get("method") == "audio.event"
                 and m["params"].get("playbackId") == "tone" and m["params"].get("state") == "ended"]
        check(len(ended) == 1, f"the plugin hears the tone ended: {[m for m in received if m.get('method') == 'audio.event']}")
        rms[volume] = audible_rms(capture) if capture.exists() else None
    if rms[100] and rms[50]:
        check(abs(rms[50] / rms[100] - 0.5) < 0.02, f"volume 50 captures half the RMS of volume 100: {rms}")
    else:
        check(False, f"both tones were captured: {rms}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
