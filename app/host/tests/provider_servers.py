#!/usr/bin/env python3
"""Loopback stand-ins for the provider identity test: an https provider that records the Referer
of every request it gets, the media embed server's wrapper page framing it, and a page of another
origin framing it too. Writes "<embed> <other> <provider>" to the file named by the second
argument once listening, and records "<path> <referer or ->" lines in the file named by the
first; runs until it is ended."""
import http.server
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading

log_path = sys.argv[1]
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
lock = threading.Lock()


def serve(handler, context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


class Html(http.server.BaseHTTPRequestHandler):
    body = b""

    def do_GET(self):
        self.seen()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        self.wfile.write(self.body)

    def seen(self):
        pass

    def log_message(self, *args):
        pass


class Provider(Html):
    body = b"<!doctype html><title>player</title>"

    def seen(self):
        with lock, open(log_path, "a") as f:
            f.write(f"{self.path} {self.headers.get('Referer', '-')}\n")


def framing(target):
    return type("Page", (Html,), {"body": f'<!doctype html><iframe src="{target}"></iframe>'.encode()})


folder = tempfile.mkdtemp()
key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
provider = serve(Provider, context)
embed = serve(framing(f"https://127.0.0.1:{provider}/embed/wrapped"))
other = serve(framing(f"https://127.0.0.1:{provider}/embed/other"))
with open(sys.argv[2] + ".part", "w") as f:
    f.write(f"{embed} {other} {provider}\n")
os.rename(sys.argv[2] + ".part", sys.argv[2])
signal.sigwait({signal.SIGTERM, signal.SIGINT})
