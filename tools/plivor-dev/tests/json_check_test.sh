#!/usr/bin/env bash
# Runs `plivor-dev json-check` as a reviewer would: output, error text and exit codes.
set -u
dev="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
check() {  # name expected-exit expected-stdout expected-stderr file
  local out err code
  out=$("$dev" json-check "$5" 2>"$tmp/err"); code=$?
  err=$(cat "$tmp/err")
  if [[ $code -ne $2 || "$out" != "$3" || ( -n "$4" && "$err" != *"$4"* ) ]]; then
    echo "FAIL $1: exit $code, stdout [$out], stderr [$err]"; fails=$((fails + 1))
  else
    echo "ok $1"
  fi
}
printf '{ "b": [1, 2.0, "x"],\n  "a": {"k": null} }\n' >"$tmp/good.json"
printf '{\n  "a": 1,\n}\n' >"$tmp/comma.json"
printf '\xef\xbb\xbf{}' >"$tmp/bom.json"
printf '{"a":1,"a":2}' >"$tmp/dup.json"
check good 0 '{"a":{"k":null},"b":[1,2.0,"x"]}' '' "$tmp/good.json"
check trailing-comma 1 '' 'trailing comma at line 3 column 1' "$tmp/comma.json"
check byte-order-mark 1 '' 'expected value at line 1 column 1' "$tmp/bom.json"
check duplicate-kept-last 0 '{"a":2}' '' "$tmp/dup.json"
check missing-file 1 '' '' "$tmp/none.json"
"$dev" json-check >/dev/null 2>&1; [[ $? -eq 2 ]] && echo "ok usage" || { echo "FAIL usage"; fails=$((fails + 1)); }
exit $fails
