#!/usr/bin/env bash
# The real program under Xvfb and openbox with a fresh HOME and Python plugins written with the
# SDK, left as a careless author or an attacker leaves them. While the program runs, a copy of
# plugin sc's folder named to sort first (aaa-sc) and a link to it (sc-link) are made; each is
# refused under its own name. The next start finds them first and still runs sc from its own
# folder, refusing the copies again with log lines naming both folders. Once deleted, the copies
# leave plugin_list. A plugin that writes an ESC sequence and a NUL to its standard error and
# ends before it answers initialize is failed with those lines escaped, in plugin_list's error
# and in the log's reason alike. The hand-edited config.json it starts with has separators without
# ids: they are given separator ids and saved.
# Run as: bash xvfb_run.sh bash plugin_start_desktop_test.sh <plivor>   (KEEP=1 keeps files)
set -u
plivor=$(realpath "$1")
here="$(cd "$(dirname "$(realpath "$0")")" && pwd)"
tmp=$(mktemp -d)
. "$here/../../../../scripts/testlib.sh"
clean_on_exit "$tmp"
fresh_user "$tmp"
plugins="$HOME/.plivor/plugins"
manifest() {  # id
  printf '{"id":"%s","name":"%s","version":"1.0.0","protocolVersion":1,"runtime":"python","entry":"plugin.py","tiles":[{"id":"main","name":"%s"}]}' \
    "$1" "$1" "$1"
}
mkdir -p "$plugins/sc" "$plugins/noisy"
manifest sc >"$plugins/sc/plivor.json"
cat >"$plugins/sc/plugin.py" <<'PY'
from plivor_sdk import Plugin

app = Plugin()


@app.on_ready
def ready():
    app.render("main", "tile", "<p>sc</p>")


if __name__ == "__main__":
    app.run()
PY
manifest noisy >"$plugins/noisy/plivor.json"
cat >"$plugins/noisy/plugin.py" <<'PY'
import sys

sys.stderr.write("\x1b[31mred\x1b[0m \x1b]0;title\x07\n")
sys.stderr.write("nul\x00here\n")
sys.stderr.flush()
sys.exit(3)
PY
port=$(free_port)
cat >"$HOME/.plivor/config.json" <<JSON
{"mcp": {"port": $port},
 "shortcuts": {"pinned": [{"separator": true}, {"url": "https://one.example/"}, {"separator": true, "id": ""}]}}
JSON
mcp() { node "$here/../../../../shell/e2e/mcp-call.mjs" "$port" "$@"; }
# plugin_list as "<id> <status> <folder>" lines, in its order.
listed() {
  mcp plugin_list | python3 -c '
import json, sys
for p in json.loads(sys.stdin.read())["plugins"]:
    print(p["id"], p["status"], p.get("dir", "-"))'
}
log_since() { log | tail -n +$(($1 + 1)); }  # the log's lines after the first N
# The log's lines of one message, as "<plugin> <path> <registeredPath>".
said() {  # message [first lines to skip]
  log_since "${2:-0}" | python3 -c '
import json, sys
for line in sys.stdin:
    f = json.loads(line)["fields"]
    if f.get("message") == sys.argv[1]:
        print(f.get("plugin"), f.get("path"), f.get("registeredPath", "-"))' "$1"
}

# How many of the log's lines after its first N have this message about this plugin.
count() {  # first-lines message plugin
  log_since "$1" | python3 -c '
import json, sys
fields = [json.loads(l)["fields"] for l in sys.stdin]
print(sum(f.get("message") == sys.argv[1] and f.get("plugin") == sys.argv[2] for f in fields))' "$2" "$3"
}

start_openbox
# Polls read the log; plugin_list is asked once the log says the state is reached.
start_plivor() {  # the log's lines before this start
  since=$1
  "$plivor" >>"$tmp/plivor.out" 2>&1 &
  app=$!
  pids+=($app)
  wait_for '[[ $(count "$since" "plugin running" sc) -ge 1 ]]' 900 ||
    bad sc-running "$(output_end "$tmp/plivor.out" 5)"
}

start_plivor 0
ids=$(python3 -c 'import json, sys; print(" ".join(p["id"] for p in json.load(open(sys.argv[1]))["shortcuts"]["pinned"]))' \
  "$HOME/.plivor/config.json")
read -r sep1 pin sep2 <<<"$ids"
form='^sc-separator-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$'
check separator-ids-saved '[[ "$sep1" =~ $form && "$sep2" =~ $form && "$sep1" != "$sep2" && "$pin" =~ ^sc-[0-9a-f]{8}$ ]]' "ids [$ids]"
# The copies made while it runs: each moved in whole, as a file manager's copy ends.
cp -r "$plugins/sc" "$tmp/aaa-sc"
mv "$tmp/aaa-sc" "$plugins/aaa-sc"
ln -s "$plugins/sc" "$plugins/sc-link"
wait_for '[[ $(said "plugin rejected" | sort -u | wc -l) -eq 2 ]]' 300
expect_eq refused-while-running "$(said "plugin rejected" | sort -u)" \
  "$(printf 'aaa-sc %s %s\nsc-link %s %s' "$plugins/aaa-sc" "$plugins/sc" "$plugins/sc-link" "$plugins/sc")"
orderly_exit "$app" "$tmp/plivor.out"

# The restart with the copies left there: the scan finds aaa-sc first.
before=$(log | wc -l)
start_plivor "$before"
wait_for '[[ $(said "plugin rejected" "$before" | wc -l) -ge 2 ]]' 300
expect_eq started-from-its-folder "$(said "starting plugin" "$before" | grep '^sc ')" "sc $plugins/sc -"
expect_eq refused-at-start "$(said "plugin rejected" "$before" | sort)" \
  "$(printf 'aaa-sc %s %s\nsc-link %s %s' "$plugins/aaa-sc" "$plugins/sc" "$plugins/sc-link" "$plugins/sc")"
wait_for '[[ $(count "$before" "plugin run failed" noisy) -ge 1 ]]' 300
expect_eq listed-at-start "$(listed | grep -v '^noisy ')" \
  "$(printf 'aaa-sc failed -\nsc running %s\nsc-link failed -' "$plugins/sc")"

# The copies deleted: they leave the list.
rm -rf "$plugins/aaa-sc"
rm "$plugins/sc-link"
for copy in aaa-sc sc-link; do
  wait_for "[[ \$(count \"\$before\" \"forgetting a refused plugin folder's listing\" $copy) -ge 1 ]]" 100
done
expect_eq deleted-copies-unlisted "$(listed | grep -v '^noisy ')" "sc running $plugins/sc"

# What the noisy plugin wrote is quoted escaped: no ESC, BEL or NUL of it reaches a reader.
mcp plugin_list >"$tmp/list.json"
log >"$tmp/log.json"
escaped=$(python3 - "$tmp/list.json" "$tmp/log.json" <<'PY'
import json, sys
said = ('"\\u{1b}[31mred\\u{1b}[0m \\u{1b}]0;title\\u{7}" | "nul\\0here"')
head = "plugin ended by itself before it answered initialize (exit code: 3); the last lines of its standard error: "
def fault(text):
    if not text.startswith(head) or said not in text:
        return "not the escaped lines: " + json.dumps(text)
    if any(c in text for c in "\x1b\x07\x00"):
        return "raw bytes: " + json.dumps(text)
    return None
listed = next(p for p in json.load(open(sys.argv[1]))["plugins"] if p["id"] == "noisy")
faults = [f for f in [fault(listed.get("error") or "")] if f]
reasons = [f["reason"] for f in (json.loads(l)["fields"] for l in open(sys.argv[2])) if f.get("plugin") == "noisy" and "reason" in f]
if not reasons:
    faults.append("no reason logged")
faults += [f for f in map(fault, reasons) if f]
print("; ".join(faults))
PY
)
[[ -z "$escaped" ]] && ok stderr-lines-escaped || bad stderr-lines-escaped "$escaped"
orderly_exit "$app" "$tmp/plivor.out"
finish
