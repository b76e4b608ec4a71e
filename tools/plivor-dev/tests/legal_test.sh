#!/usr/bin/env bash
# Runs `plivor-dev legal` as a tester would: required before and after accept, the exact file
# form, the rendered HTML's safety, the language switch and a refused write.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
# check_legal <name> <json> <python condition over d>: one interpreter per check list.
check_legal() {
  local name="$1" json="$2"; shift 2
  local out
  out=$(python3 - "$json" "$@" <<'PY'
import json, re, sys
d = json.loads(sys.argv[1])
html = "".join(d[k]["html"] for k in ("terms", "privacy", "license"))
links = re.findall(r'href="([^"]*)"', html)
for cond in sys.argv[2:]:
    if not eval(cond):
        print(cond)
PY
)
  [[ -z "$out" ]] && ok "$name" || bad "$name" "$out"
}

out=$("$dev" legal "$tmp" status) || bad status "exit $?"
check_legal status-without-file "$out" 'd["required"] is True' 'd["acceptedAt"] is None' \
  'list(d) == ["required", "termsVersion", "privacyVersion", "acceptedAt", "terms", "privacy", "license"]' \
  '"<script" not in html and "<img" not in html' 'all(l.startswith("https://") for l in links)' \
  'd["terms"]["title"] == "Terms of use" and d["license"]["updated"] is None'

before=$(date +%s%3N)
out=$("$dev" legal "$tmp" accept --language de) || bad accept "exit $?"
after=$(date +%s%3N)
check_legal accept-de "$out" 'd["required"] is False' 'd["terms"]["title"] == "Nutzungsbedingungen"' \
  'd["termsVersion"] == "2026-09-11"' "$before <= d['acceptedAt'] <= $after"
python3 -m json.tool --indent 2 "$tmp/legal.json" >"$tmp/tool.json"
cmp -s "$tmp/legal.json" "$tmp/tool.json" && ok json-tool-form || bad json-tool-form "$(cat "$tmp/legal.json")"
out=$("$dev" legal "$tmp" status)
check_legal status-after-accept "$out" 'd["required"] is False' 'd["terms"]["title"] == "Terms of use"'

mkdir -p "$tmp/ro/legal.json/x"
err=$("$dev" legal "$tmp/ro" accept 2>&1 >/dev/null); code=$?
[[ $code -eq 1 && "$err" == *"cannot save the acceptance to $tmp/ro/legal.json: "*"; make the folder writable and accept again" ]] \
  && ok refused-write || bad refused-write "exit $code: $err"
"$dev" legal "$tmp" status --lang de >/dev/null 2>&1; code=$?
check usage '[[ $code -eq 2 ]]' "exit $code"
finish
