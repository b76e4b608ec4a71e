#!/usr/bin/env bash
# plivor-dev locale <data folder> <code>: the catalog as one JSON object, warnings on stderr.
set -u
dev="$1"
tmp=$(mktemp -d)
. "$(dirname "$(realpath "$0")")/../../../scripts/testlib.sh"
clean_on_exit "$tmp"
mkdir -p "$tmp/locales"
run() { "$dev" locale "$tmp" "$1" >"$tmp/out" 2>"$tmp/err"; }
keys() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(len(d))' "$tmp/out"; }
value() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$tmp/out" "$1"; }

echo '{"settings.title":"Mine"}' >"$tmp/locales/en.json"
run en
en_keys=$(keys)
check en-ignores-drop-in '[[ $(value settings.title) == Settings && ! -s "$tmp/err" && $en_keys -ge 500 ]]'
check byte-order 'python3 -c "import json,sys; k=list(json.load(open(sys.argv[1]))); sys.exit(k!=sorted(k,key=lambda s:s.encode()))" "$tmp/out"'
cp "$tmp/out" "$tmp/en.out"

python3 - "$tmp/locales/fr.json" <<'PY'
import json, sys
keys = {"settings.title": "Paramètres", "tray.quit": "Quitter", "tray.about": "À propos", "tray.settings": "Réglages",
        "tray.restart": "Redémarrer", "tray.tooltip": "plivor", "settings.close": "Fermer", "settings.open": "Ouvrir",
        "plugin.loading": "Chargement", "fr.only": "seulement"}
json.dump(keys, open(sys.argv[1], "w"), ensure_ascii=False)
PY
run fr
check fr-ten-keys '[[ $(value tray.quit) == Quitter && $(value fr.only) == seulement && $(keys) -eq $((en_keys + 1)) && ! -s "$tmp/err" ]]'
check fr-falls-back '[[ $(value settings.cancel) == "$(python3 -c "import json;print(json.load(open(\"$tmp/en.out\"))[\"settings.cancel\"])")" ]]'

for code in "" "../de"; do
  run "$code"
  check "invalid-[$code]" 'cmp -s "$tmp/out" "$tmp/en.out" && grep -q "^WARN invalid language code; falling back to English" "$tmp/err"'
done
run pt-BR
check missing 'cmp -s "$tmp/out" "$tmp/en.out" && grep -q "^WARN configured locale file is missing; add a flat JSON locale file at this path or set \"language\" to \"en\" or \"de\"; using English fallback" "$tmp/err"'

printf '\xef\xbb\xbf{"tray.quit":"x"}' >"$tmp/locales/bom.json"
run bom
check byte-order-mark 'cmp -s "$tmp/out" "$tmp/en.out" && grep -q "^WARN locale drop-in is not a flat JSON string map; using bundled locale fallback" "$tmp/err"'
echo '{"tray":{"quit":"x"}}' >"$tmp/locales/nested.json"
run nested
check nested 'cmp -s "$tmp/out" "$tmp/en.out" && grep -q "invalid type: map, expected a string at line 1 column 9" "$tmp/err"'
run de
check de-silent '[[ $(value settings.title) != Settings && ! -s "$tmp/err" ]]'
"$dev" locale "$tmp" >/dev/null 2>&1; code=$?
check usage '[[ $code -eq 2 ]]' "exit $code"
finish
