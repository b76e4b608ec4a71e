#!/usr/bin/env python3
"""plivor-dev update install against a local HTTPS release feed (the stand-in of the HTTP tests,
with its own CA) and a key made by the minisign program: a good package, one flipped byte, and
an http endpoint.

    update_install_test.py <plivor-dev> <source dir>
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

dev, source = sys.argv[1], sys.argv[2]
failures = 0


def check(name, condition, detail=""):
    global failures
    print(("ok " if condition else "FAIL ") + name + ("" if condition else ": " + str(detail)))
    failures += 0 if condition else 1


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    work = os.path.join(tmp, "server")
    os.makedirs(work)
    subprocess.run(["minisign", "-G", "-W", "-p", tmp + "/k.pub", "-s", tmp + "/k.key"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = subprocess.Popen([sys.executable, source + "/app/http_util/tests/https_standin.py", "--dir", work],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        base = "https://127.0.0.1:%d" % port
        package = bytes((i * 31) % 256 for i in range(1536 * 1024))
        site = os.path.join(work, "site")
        with open(site + "/plivor", "wb") as f:
            f.write(package)
        def sign(version):
            # A release's signature names its version, as the updater requires.
            subprocess.run(["minisign", "-S", "-s", tmp + "/k.key", "-m", site + "/plivor",
                            "-t", "timestamp:1\tfile:plivor-" + version], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return open(site + "/plivor.minisig").read()

        signature = sign("9.0.0")
        feed = {"version": "9.0.0", "notes": "n", "pub_date": "2026-12-01T00:00:00Z",
                "platforms": {"linux-x86_64": {"url": base + "/plivor", "signature": signature}}}
        with open(site + "/latest.json", "w") as f:
            json.dump(feed, f)
        with open(work + "/mode.json", "w") as f:
            json.dump({"chunk": 65536}, f)

        def install(endpoint):
            env = dict(os.environ, HOME=home, PLIVOR_UPDATE_ENDPOINT=endpoint)
            run = subprocess.run([dev, "update", "install", "--home", home, "--pubkey", tmp + "/k.pub",
                                  "--expected", "9.0.0", "--ca", work + "/ca.pem"],
                                 env=env, capture_output=True, text=True, timeout=120)
            return run.returncode, run.stdout.splitlines()

        code, lines = install(base + "/latest.json")
        events = [json.loads(l.split(" ", 2)[2]) for l in lines if l.startswith("event update-progress ")]
        received = [e["received"] for e in events]
        check("progress events", len(events) >= 3, lines)
        check("at least 256 KiB apart", all(b - a >= 262144 for a, b in zip(received[:-2], received[1:-1])), received)
        last = events[-1] if events else {}
        check("one finished event, complete", [e["finished"] for e in events].count(True) == 1
              and last.get("finished") and last.get("received") == last.get("total") == len(package), last)
        rest = [l for l in lines if not l.startswith("event ") and not l.startswith("log ")]
        check("then the stand-ins and the installer", rest == [
            "plugins stopped", "native state released",
            "installer received %d bytes sha256 %s" % (len(package), hashlib.sha256(package).hexdigest()),
            "error: the installer did not take over; restart plivor"], rest)
        check("exit 1", code == 1, code)

        flipped = bytearray(package)
        flipped[1000] ^= 1
        with open(site + "/plivor", "wb") as f:
            f.write(flipped)
        code, lines = install(base + "/latest.json")
        check("flipped byte logged", "log WARN update download or signature check failed; nothing was changed" in lines, lines)
        check("no finished event", not any(l.startswith("event ") and '"finished":true' in l for l in lines), lines)
        check("no plugin stopped", "plugins stopped" not in lines, lines)
        check("flipped byte answer", lines[-1] == "error: the update package's signature is rejected: "
              "The signature verification failed", lines[-1:])

        def check_update(endpoint, current=None):
            env = dict(os.environ, HOME=home, PLIVOR_UPDATE_ENDPOINT=endpoint)
            extra = ["--current", current] if current else []
            run = subprocess.run([dev, "update", "check", "--pubkey", tmp + "/k.pub", "--ca", work + "/ca.pem"] + extra,
                                 env=env, capture_output=True, text=True, timeout=120)
            return run.returncode, [l for l in run.stdout.splitlines() if not l.startswith("log ")]

        code, lines = check_update(base + "/latest.json")
        check("check offers the release", code == 0 and lines == [
            "notifications prepared",
            '{"version":"9.0.0","notes":"n","date":"2026-12-01T00:00:00Z","installer":"app"}'], lines)
        code, lines = check_update(base + "/latest.json", "9.0.0")
        check("check when current", code == 0 and lines == ["null"], lines)
        code, lines = check_update("http://127.0.0.1:%d/latest.json" % port)
        check("check over http refused", code == 1 and lines == ["error: the update endpoint `http://127.0.0.1:%d/latest.json` "
              "is refused: insecure transport is not allowed, use https" % port], lines)

        code, lines = install("http://127.0.0.1:%d/latest.json" % port)
        check("http refused", code == 1 and lines[-1] == "error: the update endpoint `http://127.0.0.1:%d/latest.json` "
              "is refused: insecure transport is not allowed, use https" % port, lines)
    finally:
        server.stdin.close()
        server.wait(timeout=10)

print("failures: %d" % failures)
sys.exit(1 if failures else 0)
