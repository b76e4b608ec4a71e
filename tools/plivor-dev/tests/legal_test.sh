#!/usr/bin/env bash
# Runs `plivor-dev legal` as a tester would: required before and after accept, the exact file
# form, the rendered HTML's safety, the language switch and a refused write.
set -u
dev="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
ok() { echo "ok $1"; }
fail() { echo "FAIL $1: $2"; fails=$((fails + 1)); }
field() {  # json-text python-expression
  python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}

out=$("$dev" legal "$tmp" status) || fail status "exit $?"
[[ $(field "$out" 'd["required"]') == True && $(field "$out" 'd["acceptedAt"]') == None ]] \
  && ok required-without-file || fail required-without-file "$out"
[[ $(field "$out" 'list(d)') == "['required', 'termsVersion', 'privacyVersion', 'acceptedAt', 'terms', 'privacy', 'license']" ]] \
  && ok key-order || fail key-order "$(field "$out" 'list(d)')"
html=$(field "$out" 'd["terms"]["html"]+d["privacy"]["html"]+d["license"]["html"]')
links=$(field "$out" '__import__("re").findall(r"href=\"([^\"]*)\"", d["terms"]["html"]+d["privacy"]["html"]+d["license"]["html"])')
if [[ "$html" == *"<script"* || "$html" == *"<img"* ]]; then fail safe-html "script or image"; else ok safe-html; fi
python3 -c 'import sys,ast; l=ast.literal_eval(sys.argv[1]); sys.exit(0 if all(x.startswith("https://") for x in l) else 1)' "$links" \
  && ok https-links-only || fail https-links-only "$links"

before=$(date +%s%3N)
out=$("$dev" legal "$tmp" accept --language de) || fail accept "exit $?"
after=$(date +%s%3N)
[[ $(field "$out" 'd["required"]') == False ]] && ok accepted || fail accepted "$out"
[[ $(field "$out" 'd["terms"]["title"]') == Nutzungsbedingungen && $(field "$out" 'd["termsVersion"]') == 2026-09-11 ]] \
  && ok german || fail german "$(field "$out" 'd["terms"]["title"]')"
at=$(field "$out" 'd["acceptedAt"]')
(( at >= before && at <= after )) && ok accepted-at || fail accepted-at "$at not in [$before, $after]"
python3 -m json.tool --indent 2 "$tmp/legal.json" >"$tmp/tool.json"
cmp -s "$tmp/legal.json" "$tmp/tool.json" && ok json-tool-form || fail json-tool-form "$(cat "$tmp/legal.json")"
out=$("$dev" legal "$tmp" status)
[[ $(field "$out" 'd["required"]') == False && $(field "$out" 'd["terms"]["title"]') == "Terms of use" ]] \
  && ok status-after-accept || fail status-after-accept "$out"

mkdir -p "$tmp/ro/legal.json/x"
err=$("$dev" legal "$tmp/ro" accept 2>&1 >/dev/null); code=$?
[[ $code -eq 1 && "$err" == *"cannot save the acceptance to $tmp/ro/legal.json: "*"; make the folder writable and accept again" ]] \
  && ok refused-write || fail refused-write "exit $code: $err"
"$dev" legal "$tmp" >/dev/null 2>&1; [[ $? -eq 2 ]] && ok usage || fail usage "not 2"
"$dev" legal "$tmp" status --lang de >/dev/null 2>&1; [[ $? -eq 2 ]] && ok usage-flag || fail usage-flag "not 2"
exit $fails
