#!/usr/bin/env bash
# Runs `plivor-dev font ...` as a reviewer would, against the loopback stand-in of the two Google
# Fonts hosts: the exact CSS2 query, the cache files checked with sha256sum and woff2_decompress,
# reuse, the list and its argument errors, the warning event and one download at a time. The
# redirect, status, type and size cases are the C++ tests' (same stand-in, same functions).
# The fourth argument picks one half, "download" (provision, reuse) or "commands" (inventory,
# list, ensure), so each CTest run stays short; without it both run.
set -u
dev="$1"
standin="$2"
woff2_dir="${3:-}"
part="${4:-all}"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"

# The stand-in: its standard input is held open by fd 3; it ends when that closes.
mkfifo "$tmp/standin.in" "$tmp/standin.out"
python3 "$standin" --dir "$tmp/standin" ${woff2_dir:+--woff2-dir "$woff2_dir"} <"$tmp/standin.in" >"$tmp/standin.out" &
pids+=($!)
exec 3>"$tmp/standin.in"
exec 4<"$tmp/standin.out"
read -r -t 120 -u 4 word https http || { echo "FAIL the stand-in did not start"; exit 1; }
[[ "$word" == ready ]] || { echo "FAIL the stand-in said [$word]"; exit 1; }

export PLIVOR_DEV_CA_FILE="$tmp/standin/ca.pem"
export PLIVOR_DEV_CONNECT_TO="fonts.googleapis.com:443:127.0.0.1:$https fonts.gstatic.com:443:127.0.0.1:$https fonts.googleapis.com:80:127.0.0.1:$http fonts.gstatic.com:80:127.0.0.1:$http"
data="$tmp/data"
folder="$data/cache/fonts/google/open-sans"
log="$tmp/standin/requests.log"
mode() { printf '%s' "$1" >"$tmp/standin/mode.json"; rm -f "$log"; }
font() { "$dev" font "$@" --data-dir "$data" 2>"$tmp/stderr"; }

# A first download of Open Sans, its reuse, and a new download after one changed byte. (The
# bodies of the two halves stay unindented: they hold Python snippets.)
download_half() {
mode '{}'
out=$(font provision open-sans); code=$?
expect_eq provision-exit "$code" 0
[[ "$out" == '{"id":"open-sans","family":"Open Sans","faces":[{"family":"Open Sans","path":"'"$folder"'/font-000.woff2"'* ]] \
  && ok provision-answer || bad provision-answer "$out"
first=$(head -n 1 "$log" | python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["host"] + r["path"] + "?" + r["query"])')
expect_eq css2-query "$first" \
  'fonts.googleapis.com/css2?family=Open+Sans%3Aital%2Cwght%400%2C400%3B0%2C500%3B0%2C600%3B0%2C700%3B1%2C400&display=swap'
sums=$(python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
for name, f in sorted(m["files"].items()):
    print(f["sha256"] + "  " + name)' "$folder/manifest.json")
expect_eq sha256sum "$(cd "$folder" && sha256sum font-*.woff2)" "$sums"
decoded=0
for f in "$folder"/font-*.woff2; do
  cp "$f" "$tmp/check.woff2" && woff2_decompress "$tmp/check.woff2" >/dev/null 2>&1 && [[ -s "$tmp/check.ttf" ]] && decoded=$((decoded + 1))
  rm -f "$tmp/check.ttf"
done
expect_eq woff2-decompress "$decoded" "$(ls "$folder"/font-*.woff2 | wc -l)"
[[ $(tail -c 1 "$folder/manifest.json" | od -An -tx1 | tr -d ' ') == 0a ]] && ok manifest-final-line-feed || bad manifest-final-line-feed ""

# Reuse without a request; one changed byte downloads again.
mode '{}'
again=$(font provision open-sans)
expect_eq reuse-answer "$again" "$out"
[[ ! -s "$log" ]] && ok reuse-no-request || bad reuse-no-request "$(cat "$log")"
printf 'Z' | dd of="$folder/font-001.woff2" bs=1 seek=100 conv=notrunc status=none
font provision open-sans >/dev/null
expect_eq changed-byte-downloads "$(grep -c gstatic "$log")" 4

}

# The inventory, font list and font ensure.
commands_half() {
grep -qxP 'DejaVu Sans Mono\ttrue' <<<"$("$dev" font inventory)" && ok inventory-mono || bad inventory-mono ""

# font list.
expected=$(python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))["families"]
print(",".join(x["id"] for x in sorted(f, key=lambda x: (x["popularity"], x["id"]))[:5]))' \
  "$(dirname "$standin")/../../../core/fonts/data/google-fonts-catalog.json")
got=$(font list '{"source":"google","limit":5}' | python3 -c 'import json,sys; print(",".join(o["id"] for o in json.load(sys.stdin)))')
expect_eq list-five-best "$got" "$expected"
out=$(font list '{"source":"Google"}'); code=$?
expect_eq list-source-case "$code:$out" '1:error: invalid args `source` for command `font_list`: unknown variant `Google`, expected `system` or `google`'
out=$(font list '{"limit":2.5}'); code=$?
expect_eq list-limit-fraction "$code:$out" '1:error: invalid args `limit` for command `font_list`: invalid type: floating point `2.5`, expected u64'

# font ensure.
out=$(font ensure '{"id":"Roboto"}'); code=$?
expect_eq ensure-unknown "$code:$out" '1:error: Unknown Google font "Roboto"; choose a family returned by font_list.'
expect_eq ensure-unknown-no-log "$(cat "$tmp/stderr")" ""
mode '{}'
out=$(font ensure '{"id":"lora"}' '{"id":"caveat"}'); code=$?
expect_eq ensure-two-exit "$code" 0
order=$(python3 -c '
import json, sys
fams = ["lora" if "ora" in r["path"] + r["query"] else "caveat" for r in map(json.loads, open(sys.argv[1]))]
print(" ".join(f for i, f in enumerate(fams) if i == 0 or fams[i - 1] != f))' "$log")
expect_eq ensure-one-after-the-other "$order" "lora caveat"
out=$(PLIVOR_DEV_CONNECT_TO="fonts.googleapis.com:443:127.0.0.1:1 fonts.gstatic.com:443:127.0.0.1:1" font ensure '{"id":"roboto"}'); code=$?
expect_eq ensure-down "$code:$out" '1:error: Could not download Roboto. The fallback font remains active; check the network and try again.'
warns=$(grep -c '^log warn plivor::fonts Google font provisioning failed; keeping the CSS fallback {"font_id":"roboto","family":"Roboto","error":"Google Fonts CSS request failed: ' "$tmp/stderr")
expect_eq ensure-down-one-warning "$warns:$(wc -l <"$tmp/stderr")" "1:1"

}

[[ "$part" == commands ]] || download_half
[[ "$part" == download ]] || commands_half
finish
