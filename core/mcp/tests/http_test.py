"""The real MCP endpoint over loopback: sessions, the admission table, streams, the peer check and the
connection bounds."""
import http.client, json, os, re, resource, socket, subprocess, sys, tempfile, time

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
# The connection bound: 2,048, fewer when the server may not open that many descriptors (and
# a quarter more for connections waiting beside them) beside the 512 it keeps for the rest of the
# program; a fifth of what is left then waits.
def bound(hard):
    if hard == resource.RLIM_INFINITY or hard >= 2048 + 513 + 512:
        return 2048
    room = max(hard - 512, 0)
    return room - min(room, max(room // 5, 1))
BOUND = bound(hard)

server_bin = sys.argv[1]
data = tempfile.mkdtemp()
proc = subprocess.Popen([server_bin, data], stdout=subprocess.PIPE, text=True)
line = proc.stdout.readline()
port = int(line.strip().rsplit(":", 1)[1].split("/")[0])
ACCEPT = {"Accept": "application/json, text/event-stream", "Content-Type": "application/json"}
failures = []

def check(cond, what):
    if not cond:
        failures.append(what)

def req(method, path="/mcp", body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    out = (r.status, dict(r.getheaders()), r.read())
    c.close()
    return out

def rpc(method, params=None, sid=None, id=1, version=None):
    h = dict(ACCEPT)
    if sid: h["Mcp-Session-Id"] = sid
    if version is not None: h["MCP-Protocol-Version"] = version
    msg = {"jsonrpc": "2.0", "method": method, "params": params or {}}
    if id is not None: msg["id"] = id
    return req("POST", body=json.dumps(msg), headers=h)

def exchange(request):
    """Everything the server sends back to one raw request until it closes the connection."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    raw.sendall(request)
    reply = b""
    while True:
        try:
            more = raw.recv(4096)
        except TimeoutError:
            reply += b"<still open>"
            break
        if not more:
            break
        reply += more
    raw.close()
    return reply

def answer(body):
    datas = [l[6:] for l in body.decode().split("\n") if l.startswith("data: ") and l[6:]]
    return json.loads(datas[-1])

try:
    s, h, b = rpc("initialize", {"protocolVersion": "2025-11-25"})
    check(s == 200 and h["Content-Type"] == "text/event-stream", "initialize status")
    check(b"retry: 3000" in b, "priming event")
    sid = h["Mcp-Session-Id"]
    info = answer(b)["result"]
    check(info["serverInfo"] == {"name": "plivor", "version": "1.5.0"}, "serverInfo")
    check(len(info["instructions"].encode()) == 1449, "instructions bytes")
    check(rpc("notifications/initialized", sid=sid, id=None)[0] == 202, "notification 202")
    check(answer(rpc("ping", sid=sid)[2])["result"] == {}, "ping")
    tools = answer(rpc("tools/list", sid=sid)[2])["result"]["tools"]
    check([t["name"] for t in tools] == ["echo_read", "fail_tool"], "tools/list")
    check([list(t) for t in tools] == [["name", "description", "inputSchema", "outputSchema"],
                                       ["name", "description", "inputSchema"]], "tools/list member order")
    call = answer(rpc("tools/call", {"name": "echo_read", "arguments": {"id": "x"}}, sid=sid)[2])["result"]
    check(call["structuredContent"]["zeta"] == "x!", "call")

    # A GET stream opens and ends when the session is deleted.
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/mcp", headers={"Accept": "text/event-stream", "Mcp-Session-Id": sid})
    g = c.getresponse()
    check(g.status == 200 and g.getheader("Content-Type") == "text/event-stream", "GET stream")
    check(req("DELETE", headers={"Mcp-Session-Id": sid})[0] == 200, "DELETE")
    g.read(); c.close()
    s, _, b = rpc("ping", sid=sid)
    check((s, b) == (404, b"Not Found: Session not found"), "after DELETE")

    s, _, b = rpc("initialize", {"protocolVersion": "2099-01-01"})
    check(answer(b)["result"]["protocolVersion"] == "2025-11-25", "an unknown version falls back to the server's version")

    # Over HTTP the transport's protocol-version rules answer before the dispatch does.
    s, h, b = rpc("initialize", {"protocolVersion": "2025-11-25"})
    sid = h["Mcp-Session-Id"]
    V, C = "io.modelcontextprotocol/protocolVersion", "io.modelcontextprotocol/clientCapabilities"
    meta26 = {"_meta": {V: "2026-07-28"}}
    for (params, version), (status, text) in [
        (({}, "1999-01-01"), (400, "Bad Request: Unsupported MCP-Protocol-Version: 1999-01-01")),
        (({}, "2025-11-25\xe9"), (400, "Bad Request: Invalid MCP-Protocol-Version header encoding")),
        ((meta26, None), (400, {"code": -32020, "message": "request _meta protocolVersion requires MCP-Protocol-Version header"})),
        ((meta26, "2025-11-25"), (400, {"code": -32020, "message": "MCP-Protocol-Version header (2025-11-25) does not match request _meta protocolVersion (2026-07-28)"})),
        (({}, "2026-07-28"), (400, {"code": -32602, "message": "Invalid params: request _meta is missing or has malformed required fields: %s, %s" % (V, C)})),
        ((meta26, "2026-07-28"), (200, {"code": -32602, "message": "request _meta is missing or has malformed required fields: " + C})),
    ]:
        s, h, b = rpc("tools/list", params, sid=sid, version=version)
        got = b.decode() if h.get("Content-Type", "").startswith("text/plain") else (
            answer(b)["error"] if s == 200 else json.loads(b)["error"])
        check((s, got) == (status, text), "protocol header %r %r: %s %r" % (params, version, s, got))

    # server/discover opens a metadata session, whose every request needs its _meta.
    meta = {"_meta": {V: "2026-07-28", C: {}}}
    s, h, b = rpc("server/discover", meta, version="2026-07-28")
    check(s == 200 and "Mcp-Session-Id" in h and b"retry: 3000" in b, "discover session")
    found = answer(b)["result"]
    check(found["supportedVersions"][-1] == "2026-07-28" and found["resultType"] == "complete", "discover result")
    msid = h.get("Mcp-Session-Id")
    s, _, b = rpc("tools/list", meta, sid=msid, version="2026-07-28")
    check(answer(b)["result"]["ttlMs"] == 0, "metadata session list")
    s, _, b = rpc("ping", sid=msid)
    check(answer(b)["error"]["code"] == -32602, "metadata session without _meta")

    big = '{"jsonrpc":"2.0","method":"x","params":{"p":"' 
    def sized(n):
        return (big + "a" * (n - len(big) - 3) + '"}}').encode()
    table = [
        (("POST", "/mcp", "{}", {**ACCEPT, "Host": "evil.example"}), 403, b"Forbidden: Host header is not allowed"),
        (("POST", "/mcp", "{}", {**ACCEPT, "Origin": "http://localhost:%d" % (port + 1)}), 403, b"Forbidden: Origin header is not allowed"),
        (("POST", "/mcp", "{}", {"Accept": "*/*", "Content-Type": "application/json"}), 406, b"Not Acceptable: Client must accept both application/json and text/event-stream"),
        (("POST", "/mcp", sized(4194304), ACCEPT), 422, b"Unexpected message, expect initialize request"),
        (("POST", "/mcp/", '{"jsonrpc":"2.0","id":1,"method":"tools/list"}', ACCEPT), 422, b"Unexpected message, expect initialize request"),
        (("PUT", "/mcp", None, {}), 405, b"Method Not Allowed"),
        (("GET", "/", None, {}), 404, b""),
    ]
    for (m, p, body, hd), status, text in table:
        s, h, b = req(m, p, body, hd)
        check((s, b) == (status, text), "%s %s %s: %s %r" % (m, p, hd.get("Host", ""), s, b[:80]))
        if status == 405: check(h.get("Allow") == "GET, POST, DELETE", "Allow header")

    # Refused from its header alone, before a byte of the body is sent.
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    raw.sendall(b"POST /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n"
                b"Content-Type: application/json\r\nContent-Length: 4194305\r\n\r\n")
    reply = raw.recv(4096)
    raw.close()
    check(reply.startswith(b"HTTP/1.1 413") and reply.endswith(b"Payload Too Large: request body exceeds 4194304 bytes"), "413: %r" % reply)

    # A body that breaks the chunked framing is the client's fault: 400, not a server error.
    reply = exchange(b"POST /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n"
                     b"Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 400 ") and b"\r\n\r\nFailed to read request body: " in reply, "bad chunk: %r" % reply[:200])

    # Both framings at once are ambiguous (a smuggling vector): 400, and the connection ends.
    reply = exchange(b"POST /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n"
                     b"Content-Type: application/json\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"2\r\n{}\r\n0\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 400 ") and b"Connection: close" in reply, "both framings: %r" % reply[:200])

    # Framing by the Transfer-Encoding: with a Content-Length whatever its codings, a final coding
    # other than chunked, or a coding the endpoint does not decode, one answer and the connection
    # closed; what follows (here a request of its own) is never answered.
    smuggled = b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"
    def framed(te, cl=True, version=b"1.1"):
        head = (b"POST /mcp HTTP/" + version + b"\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n"
                b"Content-Type: application/json\r\n" + b"".join(b"Transfer-Encoding: " + t + b"\r\n" for t in te))
        if cl:
            head += b"Content-Length: %d\r\n" % len(smuggled)
        return head + b"\r\n" + smuggled
    for te, cl, version, status in [
        ([b"chunked, identity"], True, b"1.1", b"400"),
        ([b"xchunked"], True, b"1.1", b"400"),
        ([b"chunked"], True, b"1.1", b"400"),
        ([b"gzip, chunked"], True, b"1.1", b"400"),
        ([b"gzip"], False, b"1.1", b"400"),
        ([b"identity"], False, b"1.1", b"400"),
        ([b"chunked, gzip"], False, b"1.1", b"400"),
        ([b"chunked", b"chunked"], False, b"1.1", b"400"),
        ([b"chunked"], False, b"1.0", b"400"),
        ([b"gzip, chunked"], False, b"1.1", b"501"),
        ([b"gzip", b"chunked"], False, b"1.1", b"501"),
    ]:
        reply = exchange(framed(te, cl, version))
        what = "Transfer-Encoding %r%s HTTP/%s: %r" % (te, " with Content-Length" if cl else "", version.decode(), reply[:300])
        closes = (b"Connection: close" in reply or version == b"1.0") and not reply.endswith(b"<still open>")
        check(reply.startswith(b"HTTP/" + version + b" " + status + b" ") and closes and len(re.findall(rb"HTTP/1\.[01] \d{3} ", reply)) == 1, what)

    # A 10 MB body, announced or chunked, gets its 413 rather than a reset while it is sent.
    ten_mb = b"x" * (10 * 1024 * 1024)
    for chunked in (False, True):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        if chunked:
            c.request("POST", "/mcp", body=iter([ten_mb[i:i + 65536] for i in range(0, len(ten_mb), 65536)]),
                      headers=ACCEPT, encode_chunked=True)
        else:
            c.request("POST", "/mcp", body=ten_mb, headers=ACCEPT)
        r = c.getresponse()
        got = (r.status, r.read())
        c.close()
        check(got == (413, b"Payload Too Large: request body exceeds 4194304 bytes"), "10 MB body chunked=%s: %r" % (chunked, got[:1]))

    # A second Host header or an absolute-form target: 400.
    def raw_status(head):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(head)
        data = b""
        while b"\r\n\r\n" not in data:
            more = s.recv(4096)
            if not more: break
            data += more
        s.close()
        return data.split(b"\r\n", 1)[0]
    init_body = b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}}'
    def post_head(target, hosts):
        return (b"POST " + target + b" HTTP/1.1\r\n" + b"".join(b"Host: " + h + b"\r\n" for h in hosts) +
                b"Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                b"Content-Length: %d\r\n\r\n" % len(init_body) + init_body)
    for target, hosts, status in [
        (b"/mcp", [b"localhost"], b"HTTP/1.1 200 OK"),
        (b"/mcp", [b"localhost", b"localhost"], b"HTTP/1.1 400 Bad Request"),
        (b"/mcp", [b"localhost", b"evil.example"], b"HTTP/1.1 400 Bad Request"),
        (b"http://localhost:%d/mcp" % port, [b"localhost"], b"HTTP/1.1 400 Bad Request"),
        (b"http://evil.example/mcp", [], b"HTTP/1.1 400 Bad Request"),
        (b"http://localhost/other", [b"localhost"], b"HTTP/1.1 400 Bad Request"),
    ]:
        got = raw_status(post_head(target, hosts))
        check(got == status, "%r with hosts %r: %r" % (target, hosts, got))

    # Idle sockets past the bound: a new client's request takes the place of the socket idle
    # longest, so it is served within the admission wait; idle newcomers never close one, and in
    # the crowded table every idle socket is closed unanswered (by the head deadline or in the
    # place of a newcomer with a request).
    IDLE = BOUND + 44
    idle = [socket.create_connection(("127.0.0.1", port), timeout=15) for _ in range(IDLE)]
    check(req("GET", "/")[0] == 404, "served beside 300 idle sockets")
    s, h, b = rpc("initialize", {"protocolVersion": "2025-11-25"})
    check(s == 200, "initialize beside 300 idle sockets: %s" % s)
    closed = 0
    for sock in idle:
        try:
            closed += sock.recv(100) == b""
        except ConnectionResetError:
            closed += 1
        except OSError:
            pass
        sock.close()
    check(closed == IDLE, "idle sockets closed: %d of %d" % (closed, IDLE))

    # While the table has room, a connection that stays silent well past the head deadline (a
    # client whose event loop is busy) is still served when its request comes.
    slow = socket.create_connection(("127.0.0.1", port), timeout=15)
    time.sleep(6)
    slow.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
    check(slow.recv(12) == b"HTTP/1.1 404", "a request after 6 s of silence")
    slow.close()

    # Every connection serving a request (open GET streams): the next one gets a 503.
    s, h, b = rpc("initialize", {"protocolVersion": "2025-11-25"})
    ssid = h["Mcp-Session-Id"]
    streams = []
    for _ in range(BOUND):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
        c.request("GET", "/mcp", headers={"Accept": "text/event-stream", "Mcp-Session-Id": ssid})
        r = c.getresponse()
        check(r.status == 200, "stream status %s" % r.status)
        streams.append((c, r))
    for _ in range(2):
        s, _, b = req("GET", "/")
        check((s, b) == (503, b"Service Unavailable: too many connections"), "connection past the bound: %s %r" % (s, b))
    check(req("DELETE", headers={"Mcp-Session-Id": ssid})[0] == 503, "still full")
    c, r = streams.pop()
    c.close()
    ok = False
    for _ in range(50):  # the closed stream's end reaches the server
        s, _, _ = req("DELETE", headers={"Mcp-Session-Id": ssid})
        if s == 200:
            ok = True
            break
        time.sleep(0.1)
    check(ok, "DELETE once a slot is free")
    for c, r in streams:
        r.read()
        c.close()

    # A server whose hard limit on descriptors is 600 keeps 512 of them for the rest of the
    # program: of the 88 left, 17 may wait to be admitted and 71 serve; the next one is refused.
    low_data = tempfile.mkdtemp()
    low = subprocess.Popen([server_bin, low_data], stdout=subprocess.PIPE, text=True,
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (600, 600)))
    try:
        low_port = int(low.stdout.readline().strip().rsplit(":", 1)[1].split("/")[0])
        def low_req(method, headers, body=None):
            c = http.client.HTTPConnection("127.0.0.1", low_port, timeout=15)
            c.request(method, "/mcp" if method != "GET" or headers else "/", body=body, headers=headers)
            return c, c.getresponse()
        c, r = low_req("POST", ACCEPT, json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                                                   "params": {"protocolVersion": "2025-11-25"}}))
        low_sid = r.getheader("Mcp-Session-Id")
        r.read(); c.close()
        held = [low_req("GET", {"Accept": "text/event-stream", "Mcp-Session-Id": low_sid}) for _ in range(bound(600))]
        check(bound(600) == 71 and all(r.status == 200 for _, r in held), "71 streams beside a hard limit of 600")
        c, r = low_req("GET", {})
        got = (r.status, r.read())
        c.close()
        check(got == (503, b"Service Unavailable: too many connections"), "the 72nd connection: %r" % (got,))
        for c, _ in held:
            c.close()
    finally:
        low.terminate()
        low.wait(timeout=20)
        import shutil
        shutil.rmtree(low_data, ignore_errors=True)

    try:
        socket.create_connection(("::1", port), timeout=2).close()
        check(False, "listening on ::1")
    except OSError:
        pass

    if os.geteuid() == 0:
        probe = ("import socket;s=socket.create_connection(('127.0.0.1',%d));s.settimeout(5);"
                 "s.sendall(b'GET / HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n');\ntry: print(repr(s.recv(100)))\nexcept ConnectionResetError: print(repr(b''))" % port)
        out = subprocess.run(["/usr/bin/python3", "-c", probe], user=65534, capture_output=True, text=True, timeout=20)
        check(out.stdout.strip() == "b''", "foreign uid answered: " + out.stdout + out.stderr)
        check(req("GET", "/")[0] == 404, "owner served")
    else:
        print("skip: the second-user check needs root to run a client as uid 65534")
finally:
    proc.terminate()
    proc.wait(timeout=20)
logs = "".join(open(os.path.join(data, "logs", f)).read() for f in os.listdir(os.path.join(data, "logs")))
if os.geteuid() == 0:
    check(logs.count("rejected connection from another local user") == 1 and '"uid":65534' in logs, "uid warning")
check("rejected request with disallowed Host header" in logs, "host warning")
check(logs.count("refusing new connections: every open connection is serving a request") == 1, "one warning for the burst")
check(re.search(r'"message":"admitting new connections again after refusing some".*"refused":3\b', logs) is not None,
      "the burst's count once it ends")
if not failures:
    import shutil
    shutil.rmtree(data, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
