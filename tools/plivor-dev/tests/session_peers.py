"""The real peers of the media and audio providers for the tests: a private session bus and a
user sound server with a null sink in a temporary runtime folder, started and stopped here."""
import os
import signal
import subprocess
import time


class Peers:
    def __init__(self, tmp):
        self.children = []
        self.env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=tmp, PULSE_RUNTIME_PATH=os.path.join(tmp, "pulse"))

    def start(self, argv, env=None, **kw):
        proc = subprocess.Popen(argv, env=env or self.env, stdout=subprocess.PIPE, text=True, **kw)
        self.children.append(proc)
        return proc

    def start_bus(self):
        self.bus = self.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()

    def start_sound_server(self, *modules):
        pulse = self.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                            "--load=module-native-protocol-unix auth-anonymous=1", *modules],
                           stderr=subprocess.DEVNULL)
        socket = os.path.join(self.env["PULSE_RUNTIME_PATH"], "native")
        deadline = time.monotonic() + 10
        while not os.path.exists(socket) and time.monotonic() < deadline and pulse.poll() is None:
            time.sleep(0.05)
        self.env["PULSE_SERVER"] = "unix:" + socket
        return pulse

    def stop_all(self, keep=()):
        for proc in self.children:
            if proc not in keep:
                stop(proc)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGCONT)
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
