#!/usr/bin/env python3
"""Loopback HTTPS server for the download tests: serves the files of a folder and records every
request with its headers.

    https_standin.py --dir WORK

Makes WORK/ca.pem (a CA made here with `openssl req`) and a server certificate for localhost and
127.0.0.1, serves WORK/site/<path> on 127.0.0.1 at a port the system picks, prints
"ready <port>" once listening and exits when its standard input closes, so it never outlives the
test that started it. Every request is appended to WORK/requests.log as one JSON line
{"method", "path", "headers"} (header names lower-cased).

WORK/mode.json, read on every request, changes the answers (all keys optional):
  status        the status of every answer (200)
  no_length     send bodies without Content-Length, closing the connection after
  chunk         write bodies in pieces of this many bytes, flushing each (65536)
  pause_ms      sleep this long between pieces (0)
  content_type  the Content-Type of every file it serves (application/octet-stream)
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

from standin_certificates import make_certificates


def make_handler(work, lock):
    site = os.path.realpath(os.path.join(work, "site"))

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def mode(self):
            try:
                with open(os.path.join(work, "mode.json")) as f:
                    return json.loads(f.read() or "{}")
            except FileNotFoundError:
                return {}

        def do_GET(self):
            path = self.path.partition("?")[0]
            record = {"method": "GET", "path": path, "headers": {k.lower(): v for k, v in self.headers.items()}}
            with lock:
                with open(os.path.join(work, "requests.log"), "a") as f:
                    f.write(json.dumps(record) + "\n")
            mode = self.mode()
            target = os.path.realpath(os.path.join(site, path.lstrip("/")))
            if not target.startswith(site + os.sep) or not os.path.isfile(target):
                body = b"not found"
                self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            with open(target, "rb") as f:
                body = f.read()
            self.send_response(int(mode.get("status", 200)))
            self.send_header("Content-Type", mode.get("content_type", "application/octet-stream"))
            if mode.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            chunk = int(mode.get("chunk", 65536))
            pause = float(mode.get("pause_ms", 0)) / 1000.0
            for at in range(0, len(body), chunk):
                self.wfile.write(body[at:at + chunk])
                self.wfile.flush()
                if pause:
                    time.sleep(pause)

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    work = os.path.realpath(args.dir)
    os.makedirs(os.path.join(work, "site"), exist_ok=True)
    make_certificates(work, "plivor test CA", ["DNS:localhost", "IP:127.0.0.1"])
    server = Server(("127.0.0.1", 0), make_handler(work, threading.Lock()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
