#!/usr/bin/env bash
# Runs `plivor-dev catalog | store-http | store` as a reviewer would: catalogs signed by the real
# minisign, the store's HTTP handle against the loopback stand-in of the store's and GitHub's hosts
# (real libcurl, a CA of the test's own), the store client's opening over a cache placed by hand,
# and the receipts compared with Python's own JSON writer.
set -u
dev="$1"
standin="$2"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
unset PLIVOR_STORE_ENDPOINT PLIVOR_DEV_STORE_KEY PLIVOR_DEV_CONNECT_TO PLIVOR_DEV_CA_FILE

# Keys and signatures: one store key, one other key, all without a password.
cd "$tmp"
minisign -G -W -p store.pub -s store.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null
export PLIVOR_DEV_STORE_KEY=$(sed -n 2p store.pub)
sign() { minisign -S -s "${3:-store.key}" ${4:-} -m "$1" -x "$2" >/dev/null; }
entry='{"kind":"plugin","id":"clock","name":"Clock","version":"1.0.0","runtime":"python","source":{"commit":"c","ref":"r","archiveUrl":"a","treeOid":"t","manifestSha256":"m"},"author":{"login":"o","url":"u"},"repo":{"id":7,"url":"u","nameWithOwner":"o/r"},"path":"p","updatedAt":"t","detailSha256":"d"}'
printf '{"schema":1,"generatedAt":"2026-12-01T00:00:00Z","items":[%s],"blocklist":[{"kind":"theme","id":"x","reason":"r"}]}\n' "$entry" >catalog.json
sign catalog.json catalog.json.sig
verify() { "$dev" catalog verify "$1" "$2"; }
rejected() { echo "error: catalog signature rejected ($1); the catalog was altered or signed by another key"; }

expect_run verify-ok 0 "ok schema=1 items=1 blocked=1 generatedAt=2026-12-01T00:00:00Z" verify catalog.json catalog.json.sig
# Any one changed byte of the catalog, or of either base64 line of the signature.
python3 - catalog.json catalog.json.sig <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
for i in (0, len(data) // 2, len(data) - 1):
    changed = bytearray(data); changed[i] ^= 0x01
    open("catalog.%d.json" % i, "wb").write(changed)
lines = open(sys.argv[2], "rb").read().split(b"\n")
for n in (1, 3):
    for i in (3, len(lines[n]) // 2, len(lines[n]) - 3):
        changed = list(lines); line = bytearray(changed[n])
        line[i] = ord("A") if line[i] != ord("A") else ord("B")
        changed[n] = bytes(line)
        open("sig.%d.%d" % (n, i), "wb").write(b"\n".join(changed))
EOF
for f in catalog.[0-9]*.json; do
  expect_run "changed-catalog-byte-$f" 1 "$(rejected "The signature verification failed")" verify "$f" catalog.json.sig
done
for f in sig.*; do
  out=$(verify catalog.json "$f"); code=$?
  [[ $code -eq 1 && "$out" == "error: catalog signature rejected ("*"); the catalog was altered or signed by another key" ]] \
    && ok "changed-signature-$f" || bad "changed-signature-$f" "exit $code [$out]"
done
sign catalog.json legacy.sig store.key -l
expect_run legacy 1 "$(rejected "Unexpected signature algorithm")" verify catalog.json legacy.sig
sign catalog.json other.sig other.key
expect_run other-key 1 "$(rejected "The signature was created with a different key than the one provided")" verify catalog.json other.sig
sed 's/$/\r/' catalog.json.sig >crlf.sig
expect_run crlf 0 "ok schema=1 items=1 blocked=1 generatedAt=2026-12-01T00:00:00Z" verify catalog.json crlf.sig
printf '{"schema":2,"generatedAt":"g"}' >schema2.json
sign schema2.json schema2.json.sig
expect_run schema-2 1 "error: catalog schema 2 is not supported (this plivor reads schema 1)" verify schema2.json schema2.json.sig

# The stand-in, reached under the real host names; its standard input is held open by fd 3.
mkfifo standin.in standin.out
python3 "$standin" --dir "$tmp/standin" <standin.in >standin.out &
pids+=($!)
exec 3>standin.in
exec 4<standin.out
read -r -t 60 -u 4 word port || { echo "FAIL the stand-in did not start"; exit 1; }
[[ "$word" == ready ]] || { echo "FAIL the stand-in said [$word]"; exit 1; }
export PLIVOR_DEV_CA_FILE="$tmp/standin/ca.pem"
connect=""
for host in store.plivor.invalid github.com codeload.github.com raw.githubusercontent.com objects.githubusercontent.com example.com; do
  connect+="$host:443:127.0.0.1:$port "
done
export PLIVOR_DEV_CONNECT_TO="$connect"
log="$tmp/standin/requests.log"
routes() { printf '%s' "$1" >"$tmp/standin/routes.json"; rm -f "$log"; }
http() { "$dev" store-http "$@" 2>"$tmp/stderr"; }

routes '{"store.plivor.invalid/catalog-v1.json": {"body": "hello", "etag": "\"v1\""}}'
expect_run get-fetched 0 "{\"outcome\":\"fetched\",\"etag\":\"\\\"v1\\\"\",\"bytes\":5,\"sha256\":\"$(printf hello | sha256sum | cut -d' ' -f1)\"}" \
  http get https://store.plivor.invalid/catalog-v1.json
agent=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["agent"])' "$log")
expect_eq user-agent "$agent" "plivor/1.5.0"
routes '{"store.plivor.invalid/catalog-v1.json": {"status": 304}}'
expect_run get-not-modified 0 '{"outcome":"notModified"}' http get https://store.plivor.invalid/catalog-v1.json --if-none-match '"v1"'
sent=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["if_none_match"])' "$log")
expect_eq if-none-match "$sent" '"v1"'
routes '{"example.com/x": {"body": "no"}}'
expect_run off-allowlist 1 "error: https://example.com/x is not on the store or a GitHub content host; refusing the request" \
  http get https://example.com/x
check nothing-sent '[[ ! -s "$log" ]]'
routes '{"store.plivor.invalid/a": {"status": 301, "location": "https://github.com/b"}}'
expect_run store-redirect-not-followed 1 "error: https://store.plivor.invalid/a answered HTTP 301" http get https://store.plivor.invalid/a
routes '{"github.com/o/r/archive/c.zip": {"status": 302, "location": "https://store.plivor.invalid/x"}, "store.plivor.invalid/x": {"body": "x"}}'
expect_run github-redirect-to-store-not-followed 1 "error: https://github.com/o/r/archive/c.zip answered HTTP 302" \
  http download https://github.com/o/r/archive/c.zip "$tmp/x.zip"
check redirect-target-not-requested '[[ $(wc -l <"$log") -eq 1 ]]'
routes '{"github.com/a": {"status": 302, "location": "https://codeload.github.com/b"}, "codeload.github.com/b": {"size": 3}}'
out=$(http download https://github.com/a "$tmp/x.zip")
expect_eq github-redirect-followed "$out" $'{"received":3,"total":3}\n{"outcome":"downloaded","bytes":3}'

routes '{"github.com/r1": {"status": 302, "location": "https://codeload.github.com/r2"}, "codeload.github.com/r2": {"status": 302, "location": "https://raw.githubusercontent.com/r3"}, "raw.githubusercontent.com/r3": {"status": 307, "location": "https://objects.githubusercontent.com/r4"}, "objects.githubusercontent.com/r4": {"size": 1}}'
expect_run third-redirect-not-followed 1 "error: https://github.com/r1 answered HTTP 307" http get https://github.com/r1
routes '{"codeload.github.com/n": {"status": 304}}'
expect_run download-304-is-status 1 "error: https://codeload.github.com/n answered HTTP 304" http download https://codeload.github.com/n "$tmp/n.zip"
routes '{"store.plivor.invalid/t": {"body": "b", "etag": "\u00e9"}}'
expect_run etag-not-visible-ascii 0 "{\"outcome\":\"fetched\",\"etag\":null,\"bytes\":1,\"sha256\":\"$(printf b | sha256sum | cut -d' ' -f1)\"}" \
  http get https://store.plivor.invalid/t
routes '{"codeload.github.com/e.zip": {"body": ""}}'
expect_run download-empty 0 '{"outcome":"downloaded","bytes":0}' http download https://codeload.github.com/e.zip "$tmp/e.zip"
check download-empty-file '[[ -f "$tmp/e.zip" && ! -s "$tmp/e.zip" ]]'
routes '{"codeload.github.com/big.zip": {"size": 3000000, "no_length": true}}'
out=$(http download https://codeload.github.com/big.zip "$tmp/big.zip")
printf '%s\n' "$out" | python3 -c '
import json, sys
lines = [json.loads(l) for l in sys.stdin if l.strip()]
counts = [l["received"] for l in lines[:-1]]
assert counts == sorted(counts) and counts[-1] == lines[-1]["bytes"] == 3000000, counts[-3:]
assert all(l["total"] is None for l in lines[:-1])
' && ok progress-non-decreasing || bad progress-non-decreasing "$(printf '%s\n' "$out" | tail -n 3)"

# The limit, with and without an announced length: exactly the limit is written whole.
for length in with without; do
  [[ $length == with ]] && extra='' || extra=', "no_length": true'
  routes "{\"codeload.github.com/z.zip\": {\"size\": 100000$extra}}"
  rm -f "$tmp/z.zip" "$tmp/z.part"
  # Without an announced length the chunks before the one over the limit were reported.
  out=$(http download https://codeload.github.com/z.zip "$tmp/z.zip" --limit 99999); code=$?
  expect_eq "over-limit-$length-length" "$code $(printf '%s\n' "$out" | tail -n 1)" \
    "1 error: the archive is larger than the 99999-byte limit; refusing to read it"
  check "no-part-left-$length-length" '[[ ! -e "$tmp/z.part" && ! -e "$tmp/z.zip" ]]'
  out=$(http download https://codeload.github.com/z.zip "$tmp/z.zip" --limit 100000); code=$?
  last=$(printf '%s\n' "$out" | tail -n 1)
  expect_eq "at-limit-$length-length" "$code $last $(stat -c %s "$tmp/z.zip" 2>/dev/null)" '0 {"outcome":"downloaded","bytes":100000} 100000'
  check "at-limit-no-part-$length-length" '[[ ! -e "$tmp/z.part" ]]'
done
routes '{"store.plivor.invalid/big": {"size": 11}}'
expect_run get-over-limit 1 "error: the response is larger than the 10-byte limit; refusing to read it" \
  http get https://store.plivor.invalid/big --limit 10
routes '{"store.plivor.invalid/empty": {"body": ""}}'
expect_run get-empty 1 "error: the response from https://store.plivor.invalid/empty is empty" http get https://store.plivor.invalid/empty

# The store client as setup opens it: a fresh folder, a cache placed by hand, one flipped byte.
state() { "$dev" store "$1" state 2>"$tmp/stderr"; }
expect_run state-fresh 0 '{"endpoint":"https://store.plivor.invalid/","catalogState":"unavailable","generatedAt":null,"fetchedAt":null,"etag":null}' \
  state "$tmp/fresh"
mkdir -p "$tmp/cached/store"
cp catalog.json "$tmp/cached/store/catalog.json"
cp catalog.json.sig "$tmp/cached/store/catalog.json.sig"
printf '{\n  "etag": "\\"v1\\"",\n  "fetchedAt": 1765000000000\n}' >"$tmp/cached/store/catalog.meta.json"
expect_run state-stale 0 '{"endpoint":"https://store.plivor.invalid/","catalogState":"stale","generatedAt":"2026-12-01T00:00:00Z","fetchedAt":1765000000000,"etag":"\"v1\""}' \
  state "$tmp/cached"
cp catalog.0.json "$tmp/cached/store/catalog.json"
expect_run state-flipped 0 '{"endpoint":"https://store.plivor.invalid/","catalogState":"unavailable","generatedAt":null,"fetchedAt":null,"etag":null}' \
  state "$tmp/cached"
check flipped-files-deleted '[[ -z "$(ls -A "$tmp/cached/store")" ]]'
check flipped-warned 'grep -q "log warn plivor_core::store::refresh discarding the cached catalog; it no longer verifies" "$tmp/stderr"'

# Receipts: a member twice is refused; a valid file comes back as Python writes the same object.
mkdir -p "$tmp/r/store"
receipt='"repoId":-3,"nameWithOwner":"o/r","path":"p","version":"1.0.0","commit":"c","treeOid":"t","installedDigest":"d","installedAt":5'
printf '{"plugins":{"a":{%s,"commit":"c"}}}' "$receipt" >"$tmp/r/store/installed.json"
out=$("$dev" store "$tmp/r" receipts 2>/dev/null); code=$?
[[ $code -eq 1 && "$out" == "error: "*"duplicate field \`commit\`"* ]] && ok receipts-duplicate || bad receipts-duplicate "exit $code [$out]"
printf '{"schema":4,"plugins":{"Zed":{%s,"blocked":{"reason":"r\\u0001\\t","version":null,"catalogGeneratedAt":"g"},"deactivatedByStore":true},"a\xc3\xa9":{%s,"deactivatedByStore":false}},"themes":{"sand":{"repoId":1,"nameWithOwner":"o/\\"r\\"","path":"t.json","version":"2","commit":"c","sourceSha256":"s","writtenSha256":"w","installedAt":18446744073709551615}}}' \
  "$receipt" "$receipt" >"$tmp/r/store/installed.json"
"$dev" store "$tmp/r" receipts >"$tmp/receipts.out" 2>/dev/null
python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding="utf-8")), indent=2, ensure_ascii=False) + "\n")' \
  "$tmp/r/store/installed.json" >"$tmp/receipts.py"
check receipts-as-python 'cmp -s "$tmp/receipts.out" "$tmp/receipts.py"' "$(diff "$tmp/receipts.out" "$tmp/receipts.py")"

finish
