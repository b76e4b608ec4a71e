#!/usr/bin/env bash
# plivor-dev invoke of the settings queries over a fresh HOME: the languages of the locales
# folder, the update channel and the built-in themes; the settings plugin list of one plugin,
# with its store receipt ("community", blocked) and without it ("user").
# Run as: bash settings_queries_test.sh <plivor-dev> <fixtures folder>
set -u
dev=$(realpath "$1")
fixtures=$(realpath "$2")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home"
locales="$HOME/.plivor/locales"
mkdir -p "$locales/x.json"
for name in fr.json FR.JSON .json pt.br.json readme.txt; do echo '{}' >"$locales/$name"; done

out=$("$dev" invoke settings get_system_settings 2>"$tmp/err")
fields=$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(json.dumps(d["languages"]), d["updateChannel"], list(d))' "$out")
expect_eq system-settings "$fields" "[\"de\", \"en\", \"fr\", \"pt.br\", \"x\"] app ['updateChannel', 'languages', 'mcp', 'updatedFrom', 'rendering']"

out=$("$dev" invoke settings list_themes 2>>"$tmp/err")
active=$(python3 -c 'import json,sys; t=json.loads(sys.argv[1]); print([x["name"] for x in t if x["active"]], all(x["source"]=="bundled" for x in t), len(t) > 0)' "$out")
expect_eq themes "$active" "['default'] True True"

mkdir -p "$HOME/.plivor/plugins/desk" "$HOME/.plivor/store"
cp "$fixtures/desktop_plugin.py" "$HOME/.plivor/plugins/desk/plugin.py"
cp "$fixtures/desktop_plugin.json" "$HOME/.plivor/plugins/desk/plivor.json"
cat >"$HOME/.plivor/store/installed.json" <<'JSON'
{"schema": 1, "plugins": {"desk": {"repoId": 7, "nameWithOwner": "o/desk", "path": "desk", "version": "1",
  "commit": "c", "treeOid": "t", "installedDigest": "0000", "installedAt": 1,
  "blocked": {"reason": "withdrawn", "version": null, "catalogGeneratedAt": "2026-01-01T00:00:00Z"}}}, "themes": {}}
JSON
entry() {  # the list's one entry: its keys, origin and block
  python3 -c 'import json,sys; l=json.loads(sys.argv[1]); e=l[0]; print(len(l), ",".join(e), e["origin"], e["blocked"], e["id"], e["version"])' "$1"
}
out=$("$dev" invoke --with-plugins settings list_plugins 2>>"$tmp/err")
expect_eq with-receipt "$(entry "$out")" \
  "1 blocked,description,error,iconDataUrl,id,modified,name,origin,settingsSchema,status,tiles,update,version community withdrawn desk 1"
rm "$HOME/.plivor/store/installed.json"
out=$("$dev" invoke --with-plugins settings list_plugins 2>>"$tmp/err")
expect_eq without-receipt "$(entry "$out")" \
  "1 blocked,description,error,iconDataUrl,id,modified,name,origin,settingsSchema,status,tiles,update,version user None desk 1"
[[ $fails -eq 0 ]] || tail -20 "$tmp/err"
finish
