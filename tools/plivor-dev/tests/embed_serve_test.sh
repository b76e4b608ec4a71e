#!/usr/bin/env bash
# Runs `plivor-dev embed-serve` and talks to it with curl as the front end and a stranger would:
# the exact page with its headers in order, HEAD, a refused method, a foreign host, a near path
# and a long source; then the stop at the end of --seconds.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

"$dev" embed-serve --seconds 20 >"$tmp/out" 2>"$tmp/err" &
server=$!
pids+=($server)
wait_for 'grep -q "^embed origin " "$tmp/out"' 100
root=$(sed -n 's/^embed root //p' "$tmp/out")
origin=$(sed -n 's/^embed origin //p' "$tmp/out")
port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$root")
[[ "$root" =~ ^http://127\.0\.0\.1:[0-9]+/[A-Za-z0-9_-]{32}/embed$ ]] && ok root-form || bad root-form "$root"
expect_eq origin "$origin" "http://127.0.0.1:$port/"

# curl -i prints CRLF header lines; compare without the CR.
get() { curl -sS -i --max-time 10 "$@" | tr -d '\r'; }
headers() { sed '/^$/q' | sed '$d'; }
body() { sed '1,/^$/d'; }

query='src=HTTPS%3A%2F%2FPlayer.Example%3A443%2Fv%2F..%2Fembed%3Fa%3D1%26b%3D2&title=++A+%22clip%22+%26+more++'
page=$(get "$root?$query")
expect_eq page-headers "$(headers <<<"$page")" "HTTP/1.1 200 OK
content-type: text/html; charset=utf-8
content-security-policy: default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; object-src 'none'; base-uri 'none'; form-action 'none'
referrer-policy: strict-origin-when-cross-origin
x-content-type-options: nosniff
cache-control: no-store
Content-Length: 649"
expect_eq page-body "$(body <<<"$page")" '<!doctype html>
<html><head><meta charset="utf-8"><meta name="referrer" content="strict-origin-when-cross-origin"><meta name="viewport" content="width=device-width,initial-scale=1"><style>html,body,iframe{box-sizing:border-box;width:100%;height:100%}html,body{margin:0;overflow:hidden;background:transparent}iframe{display:block;border:0}</style></head>
<body><iframe src="https://player.example/embed?a=1&amp;b=2" title="A &quot;clip&quot; &amp; more" allow="autoplay; encrypted-media; fullscreen; picture-in-picture" allowfullscreen referrerpolicy="strict-origin-when-cross-origin" sandbox="allow-same-origin allow-scripts"></iframe></body></html>'

head=$(get -I "$root?$query")
expect_eq head-headers "$head" "$(headers <<<"$page")"
head_body=$(curl -sS --max-time 10 -I -o /dev/null -w '%{size_download}' "$root?$query")
expect_eq head-without-body "$head_body" 0

expect_eq post-405 "$(get -X POST "$root?$query")" "HTTP/1.1 405 Method Not Allowed
allow: GET,HEAD
Content-Length: 0"
expect_eq localhost-400 "$(get -H "Host: localhost:$port" "$root?$query")" "HTTP/1.1 400 Bad Request
content-security-policy: default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; frame-src https:; object-src 'none'; base-uri 'none'; form-action 'none'
referrer-policy: strict-origin-when-cross-origin
x-content-type-options: nosniff
cache-control: no-store
Content-Length: 0"
expect_eq trailing-slash-404 "$(get "$root/?$query")" "HTTP/1.1 404 Not Found
Content-Length: 0"

# 8100 characters of source, each "~" percent-encoded by the form writer.
long="https://p.example/$(printf '~%.0s' $(seq 8082))"
encoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.urlencode({"src": sys.argv[1], "title": "t"}))' "$long")
status=$(curl -sS --max-time 10 -o "$tmp/long" -w '%{http_code}' "$root?$encoded")
expect_eq long-source "$status" 200
grep -qF "src=\"$long\"" "$tmp/long" && ok long-source-in-page || bad long-source-in-page "$(head -c 300 "$tmp/long")"

# --seconds ends it: stop it early the same way a user would, and see it stop serving.
kill -TERM "$server"
wait_for '! kill -0 "$server"' 50
if kill -0 "$server" 2>/dev/null; then bad stop "still running 5 s after SIGTERM"; else
  wait "$server"; rc=$?
  expect_eq stop-exit "$rc" 0
  curl -sS --max-time 5 "$root" >/dev/null 2>&1 && bad stopped "still answers" || ok stopped
fi
[[ -s "$tmp/err" ]] && bad stderr "$(cat "$tmp/err")"

"$dev" embed-serve --seconds 0.3 >"$tmp/out2" && ok seconds-ends || bad seconds-ends "exit $?"
"$dev" embed-serve --seconds x 2>/dev/null; expect_eq bad-seconds $? 2

finish
