#!/usr/bin/env bash
# plivor-dev invoke of the theme file commands over a fresh HOME: exports that never overwrite
# and never write through a link, a relative export folder refused, theme copies at the size
# limit and past it, imports named from their file, saving the look and deleting themes.
# Run as: bash theme_commands_test.sh <plivor-dev>
set -u
dev=$(realpath "$1")
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
export HOME="$tmp/home"
mkdir -p "$HOME"
data="$HOME/.plivor"
call() { "$dev" invoke settings "$@" 2>>"$tmp/err"; }
field() {  # config key: its value in config.json
  python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))' "$data/config.json" "$1"
}
names() { python3 -c 'import json,sys; print(" ".join(t["name"] + ("*" if t["active"] else "") for t in json.loads(sys.argv[1])))' "$1"; }

out="$tmp/out"
mkdir -p "$out"
expect_eq export-1 "$(call export_theme "{\"name\":\"paper\",\"directory\":\"$out\"}")" "\"$out/paper.json\""
expect_eq export-2 "$(call export_theme "{\"name\":\"paper\",\"directory\":\"$out\"}")" "\"$out/paper-2.json\""
ln -s "$tmp/target.json" "$out/paper-3.json"
expect_eq export-past-link "$(call export_theme "{\"name\":\"paper\",\"directory\":\"$out\"}")" "\"$out/paper-4.json\""
check link-target-never-created "[[ ! -e '$tmp/target.json' ]]"
as_json_text() { python3 -c 'import json,sys; print(json.dumps(open(sys.argv[1]).read(), ensure_ascii=False, separators=(",", ":")))' "$1"; }
expect_eq export-is-the-document "$(call theme_file_document '{"name":"paper"}')" "$(as_json_text "$out/paper.json")"

"$dev" config-set "$data" themeExportDir '"themes"' >>"$tmp/err" 2>&1
not_absolute='themeExportDir: "themes" is not an absolute path (start it with / or ~/)'
expect_eq export-dir "$(call get_theme_export_dir)" \
  "{\"configured\":\"themes\",\"effective\":null,\"error\":\"themeExportDir: \\\"themes\\\" is not an absolute path (start it with / or ~/)\"}"
cd "$tmp"
expect_eq export-relative "$(call export_theme '{"name":"paper"}')" "error: $not_absolute"
check no-folder-made "[[ ! -e '$tmp/themes' && ! -e '$data/themes/export' ]]"
cd - >/dev/null
"$dev" config-set "$data" themeExportDir '""' >>"$tmp/err" 2>&1

# A valid document padded with blanks to a size, as the arguments of write_theme_copy.
copy_args() {  # target size
  python3 -c 'import json,sys; d="{\"--pv-accent\": \"#112233\"}"; d += " " * (int(sys.argv[2]) - len(d)); print(json.dumps({"path": sys.argv[1], "document": d}))' "$1" "$2"
}
copy="$tmp/copy.json"
copy_args "$copy" 524288 >"$tmp/args"
expect_eq copy-at-limit "$(call write_theme_copy - <"$tmp/args")" "null"
expect_eq copy-same-bytes "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["document"] == open(sys.argv[2]).read())' "$tmp/args" "$copy")" True
copy_args "$copy" 524289 >"$tmp/args"
expect_eq copy-past-limit "$(call write_theme_copy - <"$tmp/args")" "error: invalid theme document: theme exceeds the size limit"
expect_eq copy-empty "$(call write_theme_copy "{\"path\":\"$copy\",\"document\":\"{}\"}")" \
  "error: invalid theme document: not a theme document"
for target in '~/x.json' /home/me/x.json.bak; do
  expect_eq "copy-name $target" "$(call write_theme_copy "{\"path\":\"$target\",\"document\":\"{}\"}")" \
    "error: Choose an absolute filename ending in .json"
done
# plivor's own files are no theme copy's target; the configuration stays readable.
refused_inside="error: A theme copy cannot go into plivor's data folder $(realpath "$data") (only into its themes folder); choose another location"
for target in "$data/config.json" "$data/legal.json" "$data/store/installed.json" "$data/themes/../config.json"; do
  expect_eq "copy-inside $target" "$(call write_theme_copy "{\"path\":\"$target\",\"document\":\"{\\\"--pv-accent\\\":\\\"#ff0000\\\"}\"}")" \
    "$refused_inside"
done
check config-untouched "[[ -f '$data/config.json' ]] && ! grep -q -- '--pv-accent' '$data/config.json'"

doc='{"--pv-accent": "#123456"}'
for file in "My Theme (Dark).JSON" ---.json paper.json; do printf '%s' "$doc" >"$tmp/$file"; done
listed=$(names "$(call import_theme "{\"path\":\"$tmp/My Theme (Dark).JSON\",\"overwrite\":false}")")
check import-lists "[[ ' $listed ' == *' my-theme-dark '* ]]" "$listed"
expect_eq import-keeps-theme "$(field theme)" '"default"'
expect_eq import-invalid-name "$(call import_theme "{\"path\":\"$tmp/---.json\",\"overwrite\":false}")" \
  'error: theme name "---" must be non-empty and contain only [a-z0-9-]'
bundled='error: "paper" is a compiled-in theme and read-only'
expect_eq import-bundled "$(call import_theme "{\"path\":\"$tmp/paper.json\",\"overwrite\":true}")" "$bundled"

"$dev" config-set "$data" appearance.tokens.--pv-accent '"#abcdef"' >>"$tmp/err" 2>&1
listed=$(names "$(call save_custom_theme '{"name":"mine","overwrite":false}')")
check save-lists-active "[[ ' $listed ' == *' mine* '* ]]" "$listed"
expect_eq save-theme "$(field theme)" '"mine"'
expect_eq save-tokens-empty "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["appearance"]["tokens"])' "$data/config.json")" "{}"
expect_eq save-file "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["--pv-accent"], "layout.position" in d["settings"], "layout.monitor" in d["settings"])' "$data/themes/mine.json")" \
  "#abcdef True False"

# Re-importing the active theme's file tells the windows its new tokens.
printf '%s' '{"--pv-accent": "#654321"}' >"$tmp/mine.json"
events=$("$dev" invoke --events settings import_theme "{\"path\":\"$tmp/mine.json\",\"overwrite\":true}" 2>>"$tmp/err" |
  python3 -c 'import json,sys; print([(l.split(" ", 2)[1], json.loads(l.split(" ", 2)[2])["themeName"], json.loads(l.split(" ", 2)[2])["theme"]["--pv-accent"]) for l in sys.stdin if l.startswith("event ")])')
expect_eq import-refreshes "$events" "[('theme-changed', 'mine', '#654321')]"

listed=$(names "$(call delete_theme '{"name":"mine"}')")
check delete-lists-default "[[ '$listed' == 'default* '* ]]" "$listed"
expect_eq delete-theme "$(field theme)" '"default"'
check delete-removes-file "[[ ! -e '$data/themes/mine.json' ]]"
"$dev" config-set "$data" theme '"paper"' >>"$tmp/err" 2>&1
bundled_delete=$(call delete_theme '{"name":"paper"}')
expect_eq delete-bundled "$bundled_delete" "$bundled"
expect_eq delete-bundled-theme "$(field theme)" '"paper"'

[[ $fails -eq 0 ]] || tail -20 "$tmp/err"
finish
