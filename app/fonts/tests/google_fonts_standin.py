#!/usr/bin/env python3
"""Loopback stand-in for the two Google Fonts hosts, for the font download tests.

Serves fonts.googleapis.com (/css2, stylesheets in the service's format) and fonts.gstatic.com
(/s/..., WOFF2 files made from DejaVu with woff2_compress) over HTTPS on 127.0.0.1, with a
certificate from a CA made here with `openssl req`. A second, clear-text port only records what
reaches it (nothing should). Clients reach it through curl connect-to entries.

    google_fonts_standin.py --dir WORK [--woff2-dir DIR]

Prints "ready <https-port> <http-port>" once listening, and exits when its standard input
closes (so it never outlives the test that started it). WORK/ca.pem is the CA to trust.
WORK/mode.json, read on every request, changes the answers (keys below); every request is
appended to WORK/requests.log as one JSON line {"scheme", "host", "path", "query", "agent"}.

Mode keys (all optional):
  css_status        status of /css2 (200)
  css_type          its Content-Type ("text/css; charset=utf-8")
  css_redirects     same-host redirects before /css2 answers (0)
  css_redirect_to   one redirect first: "other" (example.com), "file" (the file host), "http"
  css_body          "oversize" (1 MiB + 1), "not-utf8", "empty"
  css_files         this many distinct file URLs, one face each, instead of the usual faces
  css_same_url      every face names one file
  file_status       status of file requests (200)
  file_type         their Content-Type ("font/woff2")
  file_body         "wOFF" (WOFF 1.0 signature), "short" (47 bytes), "size:N" (wOF2 and zeros)
  file_no_length    send file bodies without Content-Length, closing the connection after
  file_fail_at      the Nth file request (from 1) sends half its body and closes
"""

import argparse
import hashlib
import http.server
import json
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "../../http_util/tests"))
from standin_certificates import make_certificates  # noqa: E402

CSS_HOST = "fonts.googleapis.com"
FILE_HOST = "fonts.gstatic.com"
DEJAVU = "/usr/share/fonts/truetype/dejavu"
SOURCES = ["DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf", "DejaVuSans-Bold.ttf"]
SUBSETS = [("latin-ext", "U+0100-02BA, U+02BD-02C5, U+1E00-1E9F"), ("latin", "U+0000-00FF, U+0131, U+2000-206F")]


def make_woff2(folder):
    """The WOFF2 files, made once per folder; a half-made set is never seen (atomic rename)."""
    os.makedirs(folder, exist_ok=True)
    wanted = [os.path.join(folder, s.replace(".ttf", ".woff2")) for s in SOURCES]
    if all(os.path.exists(w) for w in wanted):
        return [open(w, "rb").read() for w in wanted]
    scratch = tempfile.mkdtemp(dir=folder)
    jobs = []
    for source in SOURCES:
        shutil.copy(os.path.join(DEJAVU, source), scratch)
        jobs.append(subprocess.Popen(["woff2_compress", source], cwd=scratch,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for job in jobs:
        if job.wait() != 0:
            raise SystemExit("woff2_compress failed")
    for source, target in zip(SOURCES, wanted):
        os.replace(os.path.join(scratch, source.replace(".ttf", ".woff2")), target)
    shutil.rmtree(scratch, ignore_errors=True)
    return [open(w, "rb").read() for w in wanted]


class State:
    def __init__(self, work, woff2):
        self.work = work
        self.woff2 = woff2
        self.lock = threading.Lock()
        self.mode_text = None
        self.file_requests = 0

    def mode(self):
        try:
            text = open(os.path.join(self.work, "mode.json")).read()
        except FileNotFoundError:
            text = "{}"
        with self.lock:
            if text != self.mode_text:
                self.mode_text = text
                self.file_requests = 0
        return json.loads(text or "{}")

    def log(self, scheme, host, path, query, agent):
        line = json.dumps({"scheme": scheme, "host": host, "path": path, "query": query, "agent": agent}) + "\n"
        with self.lock:
            with open(os.path.join(self.work, "requests.log"), "a") as f:
                f.write(line)

    def next_file_request(self):
        with self.lock:
            self.file_requests += 1
            return self.file_requests


def slug(family):
    return family.lower().replace(" ", "")


def file_url(family, key):
    digest = hashlib.sha1(key.encode()).hexdigest()[:16]
    return "https://%s/s/%s/v1/%s.woff2" % (FILE_HOST, slug(family), digest)


def stylesheet(query, mode):
    """The service's answer for a css2 query: one rule per style, weight and subset."""
    spec = urllib.parse.parse_qs(query).get("family", [""])[0]
    family, _, axes = spec.partition(":")
    tuples = []
    if axes.startswith("ital,wght@"):
        for item in axes[len("ital,wght@"):].split(";"):
            ital, _, weight = item.partition(",")
            tuples.append(("italic" if ital == "1" else "normal", weight))
    elif axes.startswith("wght@"):
        tuples = [("normal", w) for w in axes[len("wght@"):].split(";") if w]
    rules = []

    def rule(style, weight, url, subset=None, unicode_range=None):
        out = ""
        if subset:
            out += "/* %s */\n" % subset
        out += "@font-face {\n  font-family: '%s';\n  font-style: %s;\n  font-weight: %s;\n" % (family, style, weight)
        out += "  font-display: swap;\n  src: url(%s) format('woff2');\n" % url
        if unicode_range:
            out += "  unicode-range: %s;\n" % unicode_range
        return out + "}\n"

    if "css_files" in mode:
        for i in range(int(mode["css_files"])):
            rules.append(rule("normal", "400", file_url(family, "file-%d" % i)))
    else:
        for style, weight in tuples:
            for subset, unicode_range in SUBSETS:
                key = "same" if mode.get("css_same_url") else subset + "-" + style
                rules.append(rule(style, weight, file_url(family, key), subset, unicode_range))
    return "".join(rules).encode()


def make_handler(state, scheme):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, content_type=None, body=b"", headers=(), length=True, cut=False):
            self.send_response(status)
            if content_type:
                self.send_header("Content-Type", content_type)
            for name, value in headers:
                self.send_header(name, value)
            if length:
                self.send_header("Content-Length", str(len(body)))
            if not length or cut:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body[: len(body) // 2] if cut else body)
            self.wfile.flush()

        def do_GET(self):
            host = (self.headers.get("Host") or "").split(":")[0]
            path, _, query = self.path.partition("?")
            state.log(scheme, host, path, query, self.headers.get("User-Agent"))
            mode = state.mode()
            if scheme != "https":
                return self.answer(404, "text/plain", b"clear text is never served")
            if path == "/css2":
                return self.css(host, query, mode)
            if host == FILE_HOST and path.startswith("/s/"):
                return self.file(path, mode)
            return self.answer(404, "text/plain", b"not found")

        def css(self, host, query, mode):
            params = urllib.parse.parse_qs(query)
            hop = int(params.get("hop", ["0"])[0])
            target = mode.get("css_redirect_to")
            if target and hop == 0:
                base = {"other": "https://example.com", "file": "https://" + FILE_HOST,
                        "http": "http://" + CSS_HOST}[target]
                return self.answer(302, headers=[("Location", "%s/css2?%s&hop=1" % (base, query))])
            if hop < int(mode.get("css_redirects", 0)):
                kept = "&".join(p for p in query.split("&") if not p.startswith("hop="))
                return self.answer(302, headers=[("Location", "/css2?%s&hop=%d" % (kept, hop + 1))])
            status = int(mode.get("css_status", 200))
            if status != 200:
                return self.answer(status)
            body = stylesheet(query, mode)
            kind = mode.get("css_body")
            if kind == "oversize":
                body += b"/*" + b"x" * (1048576 + 1 - len(body) - 4) + b"*/"
            elif kind == "not-utf8":
                body = b"/* \xff */\n" + body
            elif kind == "empty":
                body = b""
            self.answer(200, mode.get("css_type", "text/css; charset=utf-8"), body)

        def file(self, path, mode):
            n = state.next_file_request()
            status = int(mode.get("file_status", 200))
            if status != 200:
                return self.answer(status)
            kind = mode.get("file_body")
            if kind == "wOFF":
                body = b"wOFF" + b"\0" * 60
            elif kind == "short":
                body = b"wOF2" + b"\0" * 43
            elif kind and kind.startswith("size:"):
                size = int(kind[5:])
                body = b"wOF2" + b"\0" * (size - 4)
            else:
                body = state.woff2[int(hashlib.sha1(path.encode()).hexdigest(), 16) % len(state.woff2)]
            self.answer(200, mode.get("file_type", "font/woff2"), body,
                        length=not mode.get("file_no_length"), cut=mode.get("file_fail_at") == n)

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up on a refused body is the test's point, not an error


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--woff2-dir")
    args = parser.parse_args()
    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    make_certificates(work, "plivor font stand-in CA", ["DNS:" + CSS_HOST, "DNS:" + FILE_HOST])
    state = State(work, make_woff2(args.woff2_dir or os.path.join(work, "woff2")))

    https = Server(("127.0.0.1", 0), make_handler(state, "https"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    https.socket = context.wrap_socket(https.socket, server_side=True)
    clear = Server(("127.0.0.1", 0), make_handler(state, "http"))
    for server in (https, clear):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d %d" % (https.server_address[1], clear.server_address[1]), flush=True)
    sys.stdin.read()  # until the starter closes it or ends


if __name__ == "__main__":
    main()
