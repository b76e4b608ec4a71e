#!/usr/bin/env bash
# Runs `plivor-dev theme` as a reviewer would: import, validate, export, delete, infos and schema,
# with Python's json module and python3-jsonschema as the judges of file form and schema.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
data="$tmp/data"

mkdir -p "$tmp/in"
ocean="$tmp/in/Ocean Breeze (II).JSON"
cat >"$ocean" <<'JSON'
{"settings": {"zOrder": "bottom", "layout.margin": 6}, "$schema": "https://example.invalid/theme.json",
 "meta": {"name": "Océan Brise", "author": "Zoë 🌊"}, "--pv-text": "#f0f0f0", "--pv-accent": "#2a9d8f"}
JSON
expect_run import 0 "ocean-breeze-ii" "$dev" theme import "$ocean" --data-dir "$data"
python3 - "$ocean" "$data/themes/ocean-breeze-ii.json" <<'PY' && ok canonical-file || bad canonical-file ""
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
del doc["$schema"]
want = (json.dumps(doc, sort_keys=True, indent=2, ensure_ascii=False) + "\n").encode("utf-8")
sys.exit(0 if open(sys.argv[2], "rb").read() == want else 1)
PY
expect_run import-overwrite 0 "ocean-breeze-ii" "$dev" theme import --overwrite "$ocean" --data-dir "$data"

python3 - "$tmp/in" <<'PY'
import sys
body = b'{"--pv-accent": "red"}'
open(sys.argv[1] + "/edge.json", "wb").write(body + b" " * (524288 - len(body)))
open(sys.argv[1] + "/over.json", "wb").write(body + b" " * (524289 - len(body)))
PY
printf '\xef\xbb\xbf{"--pv-accent": "red"}' >"$tmp/in/bom.json"
echo '{"--pv-accent": "red"}' >"$tmp/in/Default.json"
echo '{"meta": {"name": "Only meta"}}' >"$tmp/in/meta.json"
expect_run size-edge 0 "edge" "$dev" theme import "$tmp/in/edge.json" --data-dir "$data"
expect_run size-over 1 "error: invalid theme document: file is larger than 512 KiB — not a theme document" \
  "$dev" theme import "$tmp/in/over.json" --data-dir "$data"
expect_run bom 1 "error: invalid theme document $tmp/in/bom.json: expected value at line 1 column 1" \
  "$dev" theme import "$tmp/in/bom.json" --data-dir "$data"
expect_run built-in 1 'error: "default" is a compiled-in theme and read-only' "$dev" theme import "$tmp/in/Default.json" --data-dir "$data"
expect_run meta-only 1 "error: invalid theme document: the file contains no theme tokens and no settings block — not a theme document" \
  "$dev" theme import "$tmp/in/meta.json" --data-dir "$data"

echo '{"settings": {"language": "de"}, "meta": {"author": 5}, "--pv-accent": "red; x"}' >"$tmp/in/three.json"
expect_run validate-three 1 'invalid token "--pv-accent": not a simple CSS value (no control characters, `;`, `{`, `}`, or url() other than data:/https:)
meta.author must be a plain string of 1-200 characters
theme setting "language" is not allowed (themes may set: layout.* except layout.monitor, appearance.barChrome/tileChrome/shortcutAlign/pluginAlign/pluginAccent, effects.*, shortcuts.labels/iconSize/labelSize, zOrder, popups.position (tokens belong in the theme'"'"'s top-level --pv-* map, never appearance.tokens))' \
  "$dev" theme validate "$tmp/in/three.json"

expect_run delete 0 "" "$dev" theme delete edge --data-dir "$data"
expect_run export-missing 1 'error: no theme "edge"' "$dev" theme export edge --data-dir "$data"

mkdir -p "$tmp/look/themes"
echo '{"--pv-accent": "#abcdef", "meta": {"name": "Mine"}}' >"$tmp/look/themes/default.json"
"$dev" theme infos --data-dir "$tmp/look" >"$tmp/infos.json"
python3 - "$tmp/infos.json" <<'PY' && ok infos || bad infos ""
import json, sys
infos = json.load(open(sys.argv[1]))
default = [i for i in infos if i["name"] == "default"]
terminal = [i for i in infos if i["name"] == "terminal"][0]
assert [i["name"] for i in infos] == ["default", "paper", "terminal", "topbar"]
assert len(default) == 1 and default[0]["source"] == "bundled" and default[0]["active"]
assert default[0]["colors"]["accent"] == "#abcdef" and default[0]["meta"] == {"name": "Mine"}
assert list(terminal) == ["name", "source", "active", "colors", "fonts", "preview"]
assert terminal["preview"]["layout"]["width"] == "full" and default[0]["preview"]["layout"]["width"] == "auto"
PY
[[ ! -e "$tmp/look/config.json" ]] && ok infos-writes-nothing || bad infos-writes-nothing ""

"$dev" theme schema >"$tmp/schema.json"
[[ $(tail -c 1 "$tmp/schema.json" | od -An -c | tr -d ' ') == '\n' ]] && ok schema-line-feed || bad schema-line-feed ""
# The file store's own tests validate all four exports; one is enough from the shell.
"$dev" theme export terminal --data-dir "$data" >"$tmp/terminal.json"
python3 - "$tmp" <<'PY' && ok schema || bad schema ""
import json, sys
import jsonschema
tmp = sys.argv[1]
schema = json.load(open(tmp + "/schema.json"))
jsonschema.Draft202012Validator.check_schema(schema)
assert len(schema["$defs"]["dropIn"]["properties"]) == 371
bundled = dict(schema, **{"$ref": "#/$defs/bundled"})
jsonschema.Draft202012Validator(bundled).validate(json.load(open(f"{tmp}/terminal.json")))
drop_in = jsonschema.Draft202012Validator(schema)
assert not drop_in.is_valid({"--pv-alert-color": "red"})
assert not drop_in.is_valid({"--pv-accentx": "red"})
assert drop_in.is_valid({"--myplugin-accent": "red"})
assert [drop_in.is_valid({"settings": {"layout.maxWidth": w}}) for w in (100, 0, 400)] == [False, True, True]
PY
finish
