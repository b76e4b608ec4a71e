"""Reading the log of a plivor started with a test's HOME, and ending such a plivor."""
import glob, json, os, signal, subprocess, time


def log_lines(home):
    out = []
    for path in sorted(glob.glob(os.path.join(home, ".plivor/logs/plivor.log.*"))):
        for line in open(path, errors="replace"):
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
    return out


def messages(home, text):
    return [l for l in log_lines(home) if l.get("fields", {}).get("message") == text]


def ended(proc, limit, sig=signal.SIGTERM):
    """Sends `sig` (none: just waits) and gives the exit code; a process still there after
    `limit` seconds is killed."""
    if sig is not None:
        proc.send_signal(sig)
    try:
        return proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def wait_for(pred, limit=90):
    """Whether `pred` held within `limit` seconds, looked at every 0.1 s."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.1)
    return False
