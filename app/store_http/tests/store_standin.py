#!/usr/bin/env python3
"""Loopback stand-in for the store's host and GitHub's four content hosts, for the store HTTP tests.

    store_standin.py --dir WORK

Serves HTTPS on 127.0.0.1 at a port the system picks, with a certificate for
store.plivor.invalid, github.com, codeload.github.com, raw.githubusercontent.com and
objects.githubusercontent.com from a CA made here with `openssl req` (WORK/ca.pem). Clients reach
it through curl connect-to entries. Prints "ready <port>" once listening and exits when its
standard input closes, so it never outlives the test that started it.

WORK/routes.json, read on every request, maps "<host><path>" to an answer (keys optional):
  status      the status (200)
  body        the body as text ("")
  size        a body of this many bytes "x" instead
  etag        an ETag header
  location    a Location header
  no_length   no Content-Length; the connection closes after the body
  file        the body from this file instead, read at each request
  conditional with an etag: 304 when the request's If-None-Match equals it
  chunk       write the body in pieces of this many bytes, flushing each (the whole body)
  pause_ms    sleep this long between pieces (0)
An unknown route answers 404. Every request is appended to WORK/requests.log as one JSON line
{"host", "path", "agent", "if_none_match"}.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "../../http_util/tests"))
from standin_certificates import make_certificates  # noqa: E402

HOSTS = ["store.plivor.invalid", "github.com", "codeload.github.com", "raw.githubusercontent.com",
         "objects.githubusercontent.com"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    work = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        with open(os.path.join(self.work, "requests.log"), "a") as log:
            log.write(json.dumps({"host": host, "path": self.path, "agent": self.headers.get("User-Agent"),
                                  "if_none_match": self.headers.get("If-None-Match")}) + "\n")
        try:
            with open(os.path.join(self.work, "routes.json")) as f:
                routes = json.load(f)
        except OSError:
            routes = {}
        route = routes.get(host + self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = b"x" * route["size"] if "size" in route else route.get("body", "").encode()
        status = route.get("status", 200)
        if route.get("conditional") and "etag" in route and self.headers.get("If-None-Match") == route["etag"]:
            status = 304
        self.send_response(status)
        if "etag" in route:
            self.send_header("ETag", route["etag"])
        if "location" in route:
            self.send_header("Location", route["location"])
        if route.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif status != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 304:
            chunk = int(route.get("chunk", len(body) or 1))
            pause = float(route.get("pause_ms", 0)) / 1000.0
            for at in range(0, len(body), chunk):
                if at and pause:
                    time.sleep(pause)
                self.wfile.write(body[at:at + chunk])
                self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    make_certificates(args.dir, "plivor store stand-in CA", ["DNS:" + h for h in HOSTS])
    Handler.work = args.dir
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.pem"), os.path.join(args.dir, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
