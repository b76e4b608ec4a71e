#!/usr/bin/env python3
"""Loopback HTTPS stand-in for the website icon tests: two servers, "a" and "b", on ports the
system picks, answering from a table of routes and recording every request.

    icon_standin.py --dir WORK

Makes WORK/ca.pem and a server certificate for 127.0.0.1 and localhost, prints
"ready <port a> <port b>" once both listen, and exits when its standard input closes.
WORK/routes.json, read on every request, maps "<Host header> <path>" (the
Host header as sent: "png.icons.test", "127.0.0.1:4431") to an answer (all keys
optional): status (200), headers (a list of [name, value], sent as latin-1 bytes), body (text,
sent as latin-1), body_size (that many bytes of "x" instead), no_length (no Content-Length; the
connection closes after the body). A path without a route answers 404 with a short body.
Every request is appended to WORK/requests.log as {"server", "host", "path"}.
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "http_util", "tests"))
from standin_certificates import make_certificates  # noqa: E402


def make_handler(work, name, lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock:
                with open(os.path.join(work, "requests.log"), "a") as f:
                    f.write(json.dumps({"server": name, "host": self.headers.get("Host", ""), "path": self.path}) + "\n")
            try:
                with open(os.path.join(work, "routes.json")) as f:
                    routes = json.loads(f.read() or "{}")
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.headers.get("Host", "") + " " + self.path)
            if route is None:
                route = {"status": 404, "body": "not found", "headers": [["Content-Type", "text/plain"]]}
            if "body_size" in route:
                body = b"x" * int(route["body_size"])
            else:
                body = route.get("body", "").encode("latin-1")
            self.send_response_only(int(route.get("status", 200)))
            for header, value in route.get("headers", []):
                self.send_header(header, value)
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(work, name, context, lock):
    server = Server(("127.0.0.1", 0), make_handler(work, name, lock))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    work = os.path.realpath(args.dir)
    make_certificates(work, "plivor icon test CA", ["IP:127.0.0.1", "DNS:localhost", "DNS:*.icons.test"])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    lock = threading.Lock()
    a = serve(work, "a", context, lock)
    b = serve(work, "b", context, lock)
    print("ready %d %d" % (a.server_address[1], b.server_address[1]), flush=True)
    sys.stdin.read()
    a.shutdown()
    b.shutdown()


if __name__ == "__main__":
    main()
