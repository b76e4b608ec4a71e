#!/usr/bin/env bash
# Runs `plivor-dev embed-serve` and talks to it with curl as the front end and a stranger would:
# the exact page with its headers in order, HEAD, a refused method, a foreign host, a near path
# and a long source; then the stop at the end of --seconds.
set -u
dev="$1"
tmp=$(mktemp -d)
server=
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
fails=0
ok() { echo "ok $1"; }
fail() { echo "FAIL $1: $2"; fails=$((fails + 1)); }
expect() { [[ "$2" == "$3" ]] && ok "$1" || fail "$1" "$(printf 'got\n%s\nwant\n%s' "$2" "$3")"; }

"$dev" embed-serve --seconds 20 >"$tmp/out" 2>"$tmp/err" &
server=$!
for _ in $(seq 100); do grep -q '^embed origin ' "$tmp/out" && break; sleep 0.1; done
root=$(sed -n 's/^embed root //p' "$tmp/out")
origin=$(sed -n 's/^embed origin //p' "$tmp/out")
port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$root")
[[ "$root" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z0-9_-]{32}/embed$ ]] && ok root-form || fail root-form "$root"
expect origin "$origin" "http://127.0.0.1:$port/"

# curl -i prints CRLF header lines; compare without the CR.
get() { curl -sS -i --max-time 10 "$@" | tr -d '\r'; }
headers() { sed '/^$/q' | sed '$d'; }
body() { sed '1,/^$/d'; }

query='src=HTTPS%3A%2F%2FPlayer.Example%3A443%2Fv%2F..%2Fembed%3Fa%3D1%26b%3D2&title=++A+%22clip%22+%26+more++'
page=$(get "$root?$query")
expect page-headers "$(headers <<<"$page")" "HTTP/1.1 200 OK
content-type: text/html; charset=utf-8
content-security-policy: default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; object-src 'none'; base-uri 'none'; form-action 'none'
referrer-policy: strict-origin-when-cross-origin
x-content-type-options: nosniff
cache-control: no-store
Content-Length: 649"
expect page-body "$(body <<<"$page")" '<!doctype html>
<html><head><meta charset="utf-8"><meta name="referrer" content="strict-origin-when-cross-origin"><meta name="viewport" content="width=device-width,initial-scale=1"><style>html,body,iframe{box-sizing:border-box;width:100%;height:100%}html,body{margin:0;overflow:hidden;background:transparent}iframe{display:block;border:0}</style></head>
<body><iframe src="https://player.example/embed?a=1&amp;b=2" title="A &quot;clip&quot; &amp; more" allow="autoplay; encrypted-media; fullscreen; picture-in-picture" allowfullscreen referrerpolicy="strict-origin-when-cross-origin" sandbox="allow-same-origin allow-scripts"></iframe></body></html>'

head=$(get -I "$root?$query")
expect head-headers "$head" "$(headers <<<"$page")"
head_body=$(curl -sS --max-time 10 -I -o /dev/null -w '%{size_download}' "$root?$query")
expect head-without-body "$head_body" 0

expect post-405 "$(get -X POST "$root?$query")" "HTTP/1.1 405 Method Not Allowed
allow: GET,HEAD
Content-Length: 0"
expect localhost-400 "$(get -H "Host: localhost:$port" "$root?$query")" "HTTP/1.1 400 Bad Request
content-security-policy: default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; object-src 'none'; base-uri 'none'; form-action 'none'
referrer-policy: strict-origin-when-cross-origin
x-content-type-options: nosniff
cache-control: no-store
Content-Length: 0"
expect trailing-slash-404 "$(get "$root/?$query")" "HTTP/1.1 404 Not Found
Content-Length: 0"

# 8100 characters of source, each "~" percent-encoded by the form writer.
long="https://p.example/$(printf '~%.0s' $(seq 8082))"
encoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.urlencode({"src": sys.argv[1], "title": "t"}))' "$long")
status=$(curl -sS --max-time 10 -o "$tmp/long" -w '%{http_code}' "$root?$encoded")
expect long-source "$status" 200
grep -qF "src=\"$long\"" "$tmp/long" && ok long-source-in-page || fail long-source-in-page "$(head -c 300 "$tmp/long")"

# --seconds ends it: stop it early the same way a user would, and see it stop serving.
kill -TERM "$server"
for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server" 2>/dev/null; then fail stop "still running 5 s after SIGTERM"; else
  wait "$server"; rc=$?; server=
  expect stop-exit "$rc" 0
  curl -sS --max-time 5 "$root" >/dev/null 2>&1 && fail stopped "still answers" || ok stopped
fi
[[ -s "$tmp/err" ]] && fail stderr "$(cat "$tmp/err")"

"$dev" embed-serve --seconds 0.3 >"$tmp/out2" && ok seconds-ends || fail seconds-ends "exit $?"
"$dev" embed-serve --seconds x 2>/dev/null; expect bad-seconds $? 2

echo "$fails failed"
[[ $fails -eq 0 ]]
