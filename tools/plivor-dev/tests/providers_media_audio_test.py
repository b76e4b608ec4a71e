#!/usr/bin/env python3
"""Media and audio providers as a reviewer would try them: a private session bus with two test
players and a user sound server with a null sink, a real Python plugin under `plivor-dev
plugin-run` subscribed to media and audio that plays, pauses and sets the volume, checked with
playerctl and pactl; then the same plugin with no player and no sound server; then
`plivor-dev provider-action` and `plivor-dev providers media`.

usage: providers_media_audio_test.py <plivor-dev> <source dir>
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from session_peers import Peers

DEV, SOURCE = sys.argv[1], sys.argv[2]
FIXTURES = os.path.join(SOURCE, "core", "providers", "tests", "fixtures")
failures = []
peers = None


def check(name, ok, detail=""):
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)[-800:]))
    if not ok:
        failures.append(name)


def start(argv, env, **kw):
    return peers.start(argv, env, **kw)


def run_plugin(env, tmp):
    plugin = os.path.join(tmp, "media-audio-probe")
    shutil.rmtree(plugin, ignore_errors=True)
    shutil.copytree(os.path.join(FIXTURES, "media_audio_plugin"), plugin)
    env = dict(env, UV_CACHE_DIR=os.path.join(tmp, "uv-cache"))
    proc = subprocess.Popen([DEV, "plugin-run", plugin, "--seconds", "60"], stdout=subprocess.PIPE, text=True, env=env)
    data_root = proc.stdout.readline().strip().removeprefix("data folder ")
    data = os.path.join(data_root, "data", "media-audio-probe")
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(data, "done")) and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.1)
    done = os.path.exists(os.path.join(data, "done"))
    # Read before the stop: the run's end removes its data folder.
    with open(os.path.join(data, "received.jsonl"), encoding="utf-8") as f:
        received = [json.loads(line) for line in f if line.strip()]
    proc.send_signal(signal.SIGINT)
    output = proc.communicate(timeout=30)[0]
    check("plugin finished and stopped in order", done and proc.returncode == 0 and "status stopped" in output, output)
    if data_root.startswith(tempfile.gettempdir()):
        shutil.rmtree(data_root, ignore_errors=True)
    answers = {m["id"]: m for m in received if "id" in m and "method" not in m}
    samples = {"media": [], "audio": []}
    for m in received:
        if m.get("method") == "provider.data":
            samples[m["params"]["kind"]].append(m["params"]["data"])
    return answers, samples


def error_of(answers, rid):
    return answers.get(rid, {}).get("error")


def pactl(env, *args):
    return subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10).stdout


def with_servers(tmp, env):
    media_keys = ["id", "identity", "desktopEntry", "playbackState", "title", "artists", "album", "artUrl",
                  "positionMs", "durationMs", "canControl", "canPlay", "canPause", "canGoNext", "canGoPrevious"]
    player = os.path.join(FIXTURES, "mpris_test_player.py")
    for name, options in (("plivora", ["--identity", "Test Player A"]),
                          ("plivorb", ["--identity", "Test Player B", "--status", "Paused", "--no-next"])):
        proc = start(["/usr/bin/python3", player, name, *options], env)
        check(f"player {name} ready", proc.stdout.readline().strip() == "ready")
    volume_before = pactl(env, "get-sink-volume", "@DEFAULT_SINK@")
    run = subprocess.run([DEV, "providers", "audio", "--seconds", "1.5"], env=env, capture_output=True, text=True, timeout=30)
    readings = [e["data"]["defaultOutput"] for e in map(json.loads, run.stdout.splitlines()) if e["data"]["defaultOutput"]]
    first_out = readings[0] if readings else {}
    check("providers audio shows the sink's description", first_out.get("name") == "Plivor Test Sink", run.stdout)
    check("audio keys in order", list(first_out) == ["name", "volumePercent", "muted"], first_out)
    check("audio volume is pactl's", f"/ {round(first_out.get('volumePercent', -1))}% /" in volume_before,
          f"{first_out} vs {volume_before}")

    answers, samples = run_plugin(env, tmp)
    media, audio = samples["media"], samples["audio"]
    first = media[0] if media else {}
    check("media current session is the playing player", first.get("currentSessionId") == "plivora", first)
    sessions = {s["id"]: s for s in first.get("sessions", [])}
    a = sessions.get("plivora", {})
    check("media session fields in order", list(a) == media_keys, list(a))
    check("media identity and state", a.get("identity") == "Test Player A" and a.get("playbackState") == "playing", a)
    check("playPause answered", answers.get("playPause", {}).get("result") == {}, answers.get("playPause"))
    status = subprocess.run(["playerctl", "-p", "plivora", "status"], env=env, capture_output=True, text=True).stdout.strip()
    check("playerctl status says Paused", status == "Paused", status)
    later = [next((s for s in d["sessions"] if s["id"] == "plivora"), None) for d in media[1:]]
    check("later samples say paused", any(s and s["playbackState"] == "paused" for s in later), later[-3:])
    check("next without CanGoNext is declined",
          error_of(answers, "next") == {"code": -32000, "message": "media action failed: the media player declined the next action"},
          error_of(answers, "next"))
    check("an unknown session is gone",
          error_of(answers, "gone") == {"code": -32000,
                                        "message": "media action failed: media session no-such-player is no longer running"},
          error_of(answers, "gone"))

    # Until the worker's first reading, samples say null; none names another device.
    outputs = [d["defaultOutput"] for d in audio]
    check("audio names the sink", outputs and all(o is None or o["name"] == "Plivor Test Sink" for o in outputs)
          and any(outputs), outputs[:3])
    check("setVolume and setMuted answered", answers.get("setVolume", {}).get("result") == {} and
          answers.get("setMuted", {}).get("result") == {}, [answers.get("setVolume"), answers.get("setMuted")])
    volume = pactl(env, "get-sink-volume", "@DEFAULT_SINK@")
    check("pactl reports 30%", "/  30% /" in volume, volume)
    mute = pactl(env, "get-sink-mute", "@DEFAULT_SINK@").strip()
    check("pactl says muted", mute == "Mute: yes", mute)
    check("later audio samples show both", any(o and o["muted"] and round(o["volumePercent"]) == 30 for o in outputs), outputs[-2:])

    run = subprocess.run([DEV, "provider-action", '{"kind":"media","action":"next","sessionId":"plivorb"}'],
                         env=env, capture_output=True, text=True, timeout=30)
    check("provider-action next is declined", run.returncode == 1 and
          run.stderr.strip() == "media action failed: the media player declined the next action", run.stderr)
    run = subprocess.run([DEV, "provider-action", '{"kind":"audio","action":"setVolume","volumePercent":45}'],
                         env=env, capture_output=True, text=True, timeout=30)
    check("provider-action setVolume", run.returncode == 0 and run.stdout.strip() == "ok" and
          "/  45% /" in pactl(env, "get-sink-volume", "@DEFAULT_SINK@"), run.stderr)
    run = subprocess.run([DEV, "provider-action", '{"kind":"audio","action":"setVolume","volumePercent":101}'],
                         env=env, capture_output=True, text=True, timeout=30)
    check("provider-action refuses what the protocol refuses", run.returncode == 2 and
          "volumePercent must be an integer from 0 to 100" in run.stderr, run.stderr)
    run = subprocess.run([DEV, "providers", "media", "--seconds", "1.5"], env=env, capture_output=True, text=True, timeout=30)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    check("providers media prints the sessions", lines and lines[0]["key"] == "media:1000" and
          [s["id"] for s in lines[0]["data"]["sessions"]] == ["plivora", "plivorb"], run.stdout + run.stderr)


def without_servers(tmp, env):
    answers, samples = run_plugin(env, tmp)
    check("media with no player", samples["media"][:1] == [{"currentSessionId": None, "sessions": []}], samples["media"][:1])
    check("playPause with no player",
          error_of(answers, "playPause") == {"code": -32000, "message": "media action failed: no media session is currently available"},
          error_of(answers, "playPause"))
    check("no audio readings without a sound server", all(d["defaultOutput"] is None for d in samples["audio"]),
          samples["audio"][:2])
    message = (error_of(answers, "setVolume") or {}).get("message", "")
    check("setVolume answers the connect failure",
          message.startswith("audio action failed: failed to connect to the sound server: "), message)
    run = subprocess.run([DEV, "providers", "audio", "--seconds", "1"], env=env, capture_output=True, text=True, timeout=30)
    check("providers audio warns with the connect failure", '"defaultOutput":{' not in run.stdout and
          'warn sampling failed; tick skipped {"provider":"audio:500","error":"failed to connect to the sound server: '
          in run.stderr, run.stderr)


def main():
    global peers
    tmp = tempfile.mkdtemp(prefix="plivor-media-audio-test-")
    peers = Peers(tmp)
    try:
        env = peers.env
        peers.start_bus()
        peers.start_sound_server(
            "--load=module-null-sink sink_name=plivor_null sink_properties=\"device.description='Plivor Test Sink'\"")
        with_servers(tmp, env)
        peers.stop_all(keep=(peers.bus,))
        env["PULSE_SERVER"] = "unix:" + os.path.join(tmp, "no-server")
        without_servers(tmp, env)
    finally:
        peers.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"providers media and audio: {len(failures)} failed")
    sys.exit(1 if failures else 0)


main()
