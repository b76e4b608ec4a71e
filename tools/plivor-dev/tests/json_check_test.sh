#!/usr/bin/env bash
# Runs `plivor-dev json-check` as a reviewer would: output, error text and exit codes.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
json_check() {  # name expected-exit expected-stdout expected-stderr file
  local out err code
  out=$("$dev" json-check "$5" 2>"$tmp/err"); code=$?
  err=$(cat "$tmp/err")
  if [[ $code -ne $2 || "$out" != "$3" || ( -n "$4" && "$err" != *"$4"* ) ]]; then
    bad "$1" "exit $code, stdout [$out], stderr [$err]"
  else
    ok "$1"
  fi
}
printf '{ "b": [1, 2.0, "x"],\n  "a": {"k": null} }\n' >"$tmp/good.json"
printf '{\n  "a": 1,\n}\n' >"$tmp/comma.json"
printf '\xef\xbb\xbf{}' >"$tmp/bom.json"
printf '{"a":1,"a":2}' >"$tmp/dup.json"
json_check good 0 '{"a":{"k":null},"b":[1,2.0,"x"]}' '' "$tmp/good.json"
json_check trailing-comma 1 '' 'trailing comma at line 3 column 1' "$tmp/comma.json"
json_check byte-order-mark 1 '' 'expected value at line 1 column 1' "$tmp/bom.json"
json_check duplicate-kept-last 0 '{"a":2}' '' "$tmp/dup.json"
json_check missing-file 1 '' '' "$tmp/none.json"
"$dev" json-check >/dev/null 2>&1; code=$?
check usage '[[ $code -eq 2 ]]' "exit $code"
finish
