"""The bare peer of the round-trip benchmark: readline, answer with the params, print(flush=True)."""
import json
import sys

for line in iter(sys.stdin.readline, ""):
    msg = json.loads(line)
    if "id" in msg:
        print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": msg.get("params")}), flush=True)
