#!/usr/bin/env python3
"""plivor-dev mcp-schema, mcp-tools and config-schema as a reviewer runs them: every published
document is a valid 2020-12 schema without a `true` schema, the documents accept and refuse what
the agent is told, and the tools list and the configuration's schema match their golden files."""
import json
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from jsonschema import Draft202012Validator

DEV = sys.argv[1]
GOLDEN = Path(__file__).parent / "golden" / "mcp-tools.json"
CONFIG_GOLDEN = Path(__file__).parent / "golden" / "config-schema.json"
failures = []


def run(*args):
    out = subprocess.run([DEV, *args], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise SystemExit(f"plivor-dev {' '.join(args)} failed: {out.stderr}")
    return out.stdout


def check(condition, what):
    if not condition:
        failures.append(what)


def true_schemas(value, path="$"):
    if value is True:
        yield path
    elif isinstance(value, dict):
        for key, member in value.items():
            if key not in ("const", "default", "enum"):
                yield from true_schemas(member, f"{path}.{key}")
    elif isinstance(value, list):
        for i, member in enumerate(value):
            yield from true_schemas(member, f"{path}[{i}]")


documents = {}
names = run("mcp-schema", "--list").splitlines()
# One program run per document; under the sanitizers each run takes seconds, so they run side by side.
with ThreadPoolExecutor(max_workers=4) as pool:
    texts = list(pool.map(lambda line: run("mcp-schema", *line.split(" ")), names))
for line, text in zip(names, texts):
    check(text.count("\n") == 1 and text.endswith("\n"), f"{line}: compact output on one line")
    documents[line] = json.loads(text)
    check(json.dumps(documents[line], sort_keys=True, separators=(",", ":"), ensure_ascii=False) == text.strip(),
          f"{line}: members sorted by bytes at every depth")

for name, document in documents.items():
    # An enumeration's definition is a schema of its own as well.
    Draft202012Validator.check_schema(document)
    if "$schema" in document and name != "--manifest":
        check("title" not in document and "description" not in document, f"{name}: no root title or description")
    check(not list(true_schemas(document)), f"{name}: holds a true schema at {list(true_schemas(document))}")

check(documents["PluginIdParams"] == {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "properties": {"id": {"description": "Plugin id (`[a-z0-9-]`), as listed by `plugin_list`.", "type": "string"}},
    "required": ["id"], "type": "object"}, "PluginIdParams document")
check(documents["AckResult"] == {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "properties": {"message": {"type": "string"}}, "required": ["message"], "type": "object"}, "AckResult document")

logs_out = documents["plugin_logs output"]
check(sorted(logs_out["$defs"]) == ["LogEntry", "LogLevel", "PluginLogEntry"], "plugin_logs output $defs")
check("required" not in documents["plugin_logs input"], "plugin_logs input has no required")


def accepts(document, value):
    return Draft202012Validator(document).is_valid(value)


status_def = {"$schema": "https://json-schema.org/draft/2020-12/schema", **documents["PluginStatus"]}
matches = [i for i, alt in enumerate(documents["PluginStatus"]["oneOf"]) if accepts(alt, "deactivated")]
check(matches == [1], "deactivated matches only the const branch")
for value, ok in [("deactivated", True), ("stopped", True), ("DEACTIVATED", False), ("Stopped", False)]:
    check(accepts(status_def, value) == ok, f"PluginStatus {value}")

command = documents["PluginCommandInfo"]
base = {"name": "a", "description": "b", "inputSchema": None, "outputSchema": {}}
check(accepts(command, base), "PluginCommandInfo with four members")
check(not accepts(command, {**base, "extra": 1}), "PluginCommandInfo with a fifth member")
check(not accepts(command, {k: v for k, v in base.items() if k != "inputSchema"}), "PluginCommandInfo without inputSchema")

logs_in = documents["plugin_logs input"]
for value, ok in [({}, True), ({"id": None, "level": None, "limit": None, "contains": None}, True),
                  ({"limit": 0}, True), ({"limit": -1}, False), ({"limit": 2.5}, False), ({"level": "verbose"}, True)]:
    check(accepts(logs_in, value) == ok, f"plugin_logs input {value}")
for value, ok in [({"skippedLines": 0}, True), ({}, False),
                  ({"skippedLines": 0, "coreEntries": [{"timestamp": "t", "level": "WARN", "target": "x", "message": "m",
                                                         "fields": {}}]}, False),
                  ({"skippedLines": 0, "pluginEntries": [{"ts": "1", "level": "info", "source": "log", "message": "m"}]},
                   False),
                  ({"skippedLines": 0, "pluginEntries": [{"ts": 1, "level": "info", "source": "log", "message": "m"}]},
                   True)]:
    check(accepts(logs_out, value) == ok, f"plugin_logs output {value}")

write_in = documents["plugin_write_file input"]
check(accepts(write_in, {"id": "a", "path": "p", "content": "", "extra": 1}), "plugin_write_file input ignores extras")
write_out = documents["plugin_write_file output"]
check(sorted(write_out["$defs"]) == ["PluginLogEntry", "PluginStatus", "ReloadOutcomeOut", "ReloadWarnings"],
      "plugin_write_file output $defs")
check(accepts(write_out, {"path": "p", "bytesWritten": 0, "message": "m"}), "a write that started nothing")

info = documents["PluginInfoOut"]
check(sorted(info["$defs"]) == ["PluginStatus", "PluginTileDef", "TileChrome", "TileScale"], "PluginInfoOut $defs")
listed = {"id": "clock", "status": "running", "dataDir": "/d", "updateAvailable": False, "hiddenTiles": []}
info_cases = [(listed, True), ({**listed, "tiles": [{"id": "t", "name": "T"}]}, True),
              ({**listed, "tiles": [{"id": "t", "name": "T", "tile": "flat", "tileScale": "s"}]}, True),
              ({**listed, "status": "Stopped"}, False), ({k: v for k, v in listed.items() if k != "hiddenTiles"}, False)]
info_cases += [({**listed, "tiles": [{"id": "t", "name": "T", "tileScale": scale}]}, False) for scale in ["M", "xl", ""]]
for value, ok in info_cases:
    check(accepts(info, value) == ok, f"PluginInfoOut {value}")

appearance = documents["AppearanceConfig"]
for value, ok in [({}, True), ({"tokens": {}}, True), ({"tokens": {"--pv-accent": "red"}}, True),
                  ({"tokens": {"--pv-accent": 1}}, False), ({"colour": "red"}, False),
                  ({"barChrome": "flat", "tileChrome": "flat"}, True), ({"shortcutAlign": "center"}, True),
                  ({"barChrome": "center"}, False), ({"pluginAccent": "plugin"}, True), ({"pluginAccent": "card"}, False)]:
    check(accepts(appearance, value) == ok, f"AppearanceConfig {value}")
check("required" not in appearance, "AppearanceConfig has no required")

data_out = documents["plugin_data output"]
check(data_out["required"] == ["pluginId", "dir", "exists", "totalBytes", "truncatedListing", "files"],
      "plugin_data output required")
check(sorted(data_out["$defs"]) == ["DataFileOut", "PluginFileOut"], "plugin_data output $defs")
listing = {"pluginId": "p", "dir": "/d", "exists": False, "totalBytes": 0, "truncatedListing": False, "files": []}
for value, ok in [(listing, True), ({**listing, "file": None}, True),
                  ({**listing, "file": {"path": "a", "size": 1, "truncated": False, "binary": True}}, True),
                  ({**listing, "files": [{"path": "a", "size": 1, "modified": None}]}, True),
                  ({**listing, "files": [{"path": "a", "size": -1}]}, False), ({**listing, "file": {"path": "a"}}, False)]:
    check(accepts(data_out, value) == ok, f"plugin_data output {value}")

guide_in, guide_out = documents["plugin_guide input"], documents["plugin_guide output"]
for value, ok in [({}, True), ({"section": None}, True), ({"section": "nope"}, True), ({"section": 1}, False)]:
    check(accepts(guide_in, value) == ok, f"plugin_guide input {value}")
check(guide_out["required"] == ["version"] and "$defs" not in guide_out, "plugin_guide output required, no $defs")
check(accepts(guide_out, {"version": 1, "goldenPath": None, "template": {"files": []}}), "guide blocks are free")

kit_in = documents["ui_kit input"]
for value, ok in [({}, True), ({"sections": ["all"]}, True), ({"sections": []}, False),
                  ({"sections": ["a", "b", "c", "d", "e"]}, False), ({"classes": ["pv-section"]}, True),
                  ({"section": ["all"]}, False), ({"sections": None}, True)]:
    check(accepts(kit_in, value) == ok, f"ui_kit input {value}")
action = {"$schema": "https://json-schema.org/draft/2020-12/schema", **documents["UiAction"]}
check(len(documents["UiAction"]["oneOf"]) == 4, "UiAction has four alternatives")
for value in ["open_flyout", "close_flyout", "open_overlay", "close_overlay", "open_settings", "close_settings"]:
    check(accepts(action, value), f"UiAction {value}")
for value in ["open", "OPEN_FLYOUT", 1, None]:
    check(not accepts(action, value), f"UiAction refuses {value}")
check(accepts(documents["BarUiStateParams"], {"action": "close_settings"}), "bar_ui_state with action alone")

for name in ["Origin", "PluginRuntime", "CatalogState", "LayoutBehavior", "BarWidth", "BarVariant", "ZOrder"]:
    enum = documents[name]
    check(sorted(enum) == ["description", "oneOf"] and all(sorted(alt) == ["const", "description", "type"]
                                                          for alt in enum["oneOf"]), f"{name}: described form")
check([alt["const"] for alt in documents["CatalogState"]["oneOf"]] == ["fresh", "stale", "unavailable"],
      "CatalogState order")

layout = documents["LayoutConfig"]
check("required" not in layout and layout["additionalProperties"] is False, "LayoutConfig: no required, closed")
check("default" in layout["properties"]["monitor"] and layout["properties"]["monitor"]["default"] is None,
      "LayoutConfig.monitor default null")
ratio = layout["properties"]["dividerRatio"]["default"]
check(isinstance(ratio, float) and ratio == 0.5, "dividerRatio default 0.5")
check(layout["properties"]["maxWidth"]["default"] == 0 and layout["properties"]["margin"]["default"] == 10,
      "maxWidth and margin defaults")
check(sorted(layout["$defs"]) == ["BarPosition", "BarVariant", "BarWidth", "LayoutBehavior", "MonitorPreference",
                                  "ZoneKind"], "LayoutConfig $defs")
for value, ok in [({}, True), ({"colour": 1}, False), ({"position": "left"}, False),
                  ({"dividerRatio": 0.9, "maxWidth": 100, "margin": 200}, True),
                  ({"monitor": {"id": "a", "label": "b"}}, True), ({"monitor": {"id": "a"}}, False),
                  ({"monitor": {"id": "a", "label": "b", "x": 1}}, False), ({"monitor": None}, True)]:
    check(accepts(layout, value) == ok, f"LayoutConfig {value}")
check(documents["BarPosition"] == {"description": "Screen edge the bar occupies.", "enum": ["top", "bottom"],
                                   "type": "string"}, "BarPosition definition")

font_in, font_out = documents["font_list input"], documents["font_list output"]
check(sorted(font_in["$defs"]) == ["FontSource"] and "required" not in font_in, "font_list input $defs, no required")
check(sorted(font_out["$defs"]) == ["FontCategory", "FontOption", "FontSource"], "font_list output $defs")
for value, ok in [({}, True), ({"query": None, "source": None, "monospaced": None, "limit": None}, True),
                  ({"limit": 0}, True), ({"limit": 500}, True), ({"limit": -1}, False), ({"limit": 2.5}, False),
                  ({"limit": "50"}, False), ({"source": "google"}, True), ({"source": "bundled"}, False),
                  ({"source": "google:inter"}, False)]:
    check(accepts(font_in, value) == ok, f"font_list input {value}")
system = {"id": "system:Noto Sans", "family": "Noto Sans", "cssStack": "\"Noto Sans\", sans-serif",
          "source": "system", "category": "sans-serif", "monospaced": False, "cached": True}
font_cases = [({"fonts": []}, True), ({}, False), ({"fonts": [system]}, True),
              ({"fonts": [{k: v for k, v in system.items() if k != "cached"}]}, False)]
font_cases += [({"fonts": [{**system, "category": c}]}, False) for c in ["cursive", "fantasy", "ui-monospace"]]
for value, ok in font_cases:
    check(accepts(font_out, value) == ok, f"font_list output {value}")

theme = documents["ThemeInfo"]
check({"LayoutConfig", "AppearanceConfig", "ThemeMeta", "ThemePreview"} <= set(theme["$defs"]), "ThemeInfo $defs")
check(theme["required"] == ["name", "source", "active", "colors", "fonts", "preview"], "ThemeInfo required")
check(theme["$defs"]["LayoutConfig"]["properties"]["dividerRatio"]["default"] == 0.5, "dividerRatio default 0.5")
check("required" not in documents["ThemeMeta"], "ThemeMeta has no required")
with tempfile.TemporaryDirectory() as data_dir:
    infos = json.loads(run("theme", "infos", "--data-dir", data_dir))
check(len(infos) > 0, "theme infos lists the bundled themes")
for item in infos:
    check(accepts(theme, item), f"theme infos item {item.get('name')} validates against ThemeInfo")
    for value, ok in [({**item, "meta": None}, True), ({**item, "meta": {}}, True), ({**item, "source": "x"}, True),
                      ({k: v for k, v in item.items() if k != "preview"}, False)]:
        check(accepts(theme, value) == ok, f"ThemeInfo variant of {item.get('name')}: {ok}")

entry = documents["StoreEntry"]
check(sorted(entry["$defs"]) == ["Author", "BlockView", "Incompatibility", "InstalledView", "ItemKind", "Origin",
                                 "PluginRuntime", "RepoView", "Requires", "UpdateView"], "StoreEntry $defs")
check(accepts(documents["Requires"], {}) and "required" not in documents["Requires"], "Requires: no required")
store_item = {"kind": "plugin", "id": "a", "name": "A", "version": "1", "description": "d", "keywords": [],
              "screenshots": [], "author": {"login": "l", "url": "u"},
              "repo": {"url": "u", "nameWithOwner": "o/a", "stars": -1, "archived": False}, "requires": {},
              "path": "p", "commit": "c", "ref": "r", "updatedAt": "t", "incompatible": ["os"], "installable": False}
for value, ok in [(store_item, True), ({**store_item, "icon": None, "runtime": None, "installed": None}, True),
                  ({**store_item, "runtime": "exec"}, True), ({**store_item, "runtime": "node"}, False),
                  ({**store_item, "incompatible": ["OS"]}, False), ({**store_item, "kind": "widget"}, False),
                  ({**store_item, "installed": {"version": "1", "commit": "c", "origin": "local", "modified": False,
                                                "deactivated": False}}, True)]:
    check(accepts(entry, value) == ok, f"StoreEntry {value}")

detail_in, detail_out = documents["store_detail input"], documents["store_detail output"]
check(sorted(detail_in["$defs"]) == ["ItemKind"] and detail_in["required"] == ["kind", "id"], "store_detail input")
check(not accepts(detail_in, {"kind": "widget", "id": "a"}), "store_detail refuses another kind")
check(sorted(detail_out["$defs"]) == sorted(list(entry["$defs"]) + ["StoreEntry", "Release"]),
      "store_detail output $defs")
check(len(detail_out["$defs"]) == 12 and detail_out["required"] == ["entry", "releases"], "store_detail output")
release = detail_out["$defs"]["Release"]
check(release["required"] == ["version", "tag", "commit"] and release["properties"]["publishedAt"]["default"] is None,
      "Release publishedAt default null")
for value, ok in [({"entry": store_item, "releases": []}, True),
                  ({"entry": store_item, "releases": [], "readme": None, "readmeHtml": None}, True),
                  ({"entry": store_item}, False)]:
    check(accepts(detail_out, value) == ok, f"store_detail output {value}")

# Every tool's input schema: an object root, the seven without arguments exactly the empty one,
# the four plugin-id tools one document.
inputs = {name.split(" ")[0]: doc for name, doc in documents.items() if name.endswith(" input")}
check(len(inputs) == 37, f"37 input schemas, got {len(inputs)}")
no_arguments = ["bar_get_state", "plugin_list", "provider_snapshot", "shortcut_list", "store_overview", "store_refresh",
                "theme_list"]
for tool, doc in inputs.items():
    check(doc.get("type") == "object", f"{tool} input: type object")
    if tool in no_arguments:
        check(doc == {"properties": {}, "type": "object"}, f"{tool} input is the empty schema")
    else:
        check(doc.get("$schema") == "https://json-schema.org/draft/2020-12/schema", f"{tool} input: $schema")
for tool in ["plugin_read", "plugin_reload", "plugin_commands", "plugin_remove"]:
    check(inputs[tool] == documents["PluginIdParams"], f"{tool} input is PluginIdParams")
check(inputs["shortcut_remove"] == inputs["shortcut_launch"] == documents["ShortcutIdParams"], "ShortcutIdParams tools")
arguments = inputs["plugin_call"]["properties"]["arguments"]
check(arguments.get("additionalProperties") == {} and arguments.get("type") == "object"
      and arguments.get("description", "").startswith("JSON object matching"), "plugin_call arguments")
for tool, value, ok in [("app_search", {"query": ""}, True), ("app_search", {}, False),
                        ("settings_set", {"path": "theme"}, False), ("settings_set", {"path": "a", "value": None}, True),
                        ("bar_set_position", {"position": "left"}, False), ("plugin_order_set", {"order": []}, True),
                        ("theme_write", {"name": "a", "tokens": {"--pv-accent": "red"}}, True),
                        ("theme_write", {"name": "a"}, False), ("store_install_theme", {"name": "a"}, False),
                        ("shortcut_add", {"special": "trash", "index": 0}, True),
                        ("shortcut_add", {"special": "home"}, False), ("bar_screenshot", {"scale": 300}, False),
                        ("store_install_plugin", {"id": "a", "expectedVersion": "1"}, True),
                        ("plugin_action", {"id": "a", "tile": "t", "action": "x", "value": {"k": [1]}}, True)]:
    check(accepts(inputs[tool], value) == ok, f"{tool} input {value}")

overview = documents["store_overview output"]
check(overview == documents["store_refresh output"], "store_overview output equals store_refresh output")
check(overview["required"] == ["catalogState", "appVersion", "entries"] and len(overview["properties"]) == 8,
      "StoreOverview fields")
overview_value = {"catalogState": "stale", "appVersion": "0.1.0", "entries": [store_item]}
for value, ok in [(overview_value, True), ({**overview_value, "pending": None, "fetchedAt": None}, True),
                  ({**overview_value, "pending": {"kind": "plugin", "id": "a", "phase": "done", "received": 0}}, True),
                  ({**overview_value, "pending": {"kind": "plugin", "id": "a", "phase": "", "received": 0}}, False),
                  ({**overview_value, "pending": {"kind": "plugin", "id": "a", "phase": "done"}}, False),
                  ({**overview_value, "catalogState": "old"}, False)]:
    check(accepts(overview, value) == ok, f"store_overview output {value}")
install_in, install_out = documents["store_install_plugin input"], documents["store_install_plugin output"]
check("$defs" not in install_in and install_in["properties"]["confirmModified"]["default"] is False,
      "store_install_plugin input")
check(sorted(install_out["$defs"]) == ["PluginStatus"] and install_out["required"] == ["id", "version", "status", "settled"],
      "store_install_plugin output")
for value, ok in [({"id": "a", "version": "1", "status": "running", "settled": True}, True),
                  ({"id": "a", "version": "1", "status": "running", "settled": True, "replacedVersion": None,
                    "error": None, "backup": None}, True),
                  ({"id": "a", "version": "1", "status": "running"}, False)]:
    check(accepts(install_out, value) == ok, f"store_install_plugin output {value}")

search_out = documents["app_search output"]
check(sorted(search_out["$defs"]) == ["AppInfoOut"], "app_search output $defs")
for value, ok in [({"apps": [{"name": "Files"}]}, True), ({"apps": [{"name": "F", "desktopId": None, "path": None}]}, True),
                  ({"apps": [{"desktopId": "f.desktop"}]}, False)]:
    check(accepts(search_out, value) == ok, f"app_search output {value}")
pinned = documents["PinnedShortcutOut"]
for value, ok in [({"id": "s", "label": "", "iconResolved": False, "separator": True}, True),
                  ({"id": "s", "label": "", "iconResolved": False, "separator": True, "special": "computer"}, True),
                  ({"id": "s", "label": "", "iconResolved": False, "separator": True, "special": "home"}, False),
                  ({"id": "s", "label": "", "separator": True}, False)]:
    check(accepts(pinned, value) == ok, f"PinnedShortcutOut {value}")

event = documents["ProviderEvent"]
check(event["required"] == ["key", "kind", "data", "tsMs"] and list(event["properties"]["data"]) == ["description"],
      "ProviderEvent required, data is free")
sample = {"key": "cpu:2000", "kind": "cpu", "data": None, "tsMs": 1}
for value, ok in [(sample, True), ({**sample, "data": [1]}, True), ({**sample, "extra": 1}, True),
                  ({**sample, "kind": "gpu"}, False), ({**sample, "tsMs": -1}, False), ({**sample, "tsMs": 1.5}, False),
                  ({k: v for k, v in sample.items() if k != "kind"}, False)]:
    check(accepts(event, value) == ok, f"ProviderEvent {value}")

manifest = documents["--manifest"]
check(manifest["title"] == "PluginManifest" and manifest["description"] == "Parsed and validated `plivor.json`.",
      "manifest root title and description")
check(manifest["required"] == ["id", "name", "version", "protocolVersion", "runtime", "tiles"], "manifest required")
check("additionalProperties" not in manifest and sorted(manifest["$defs"]) == ["PluginRuntime", "PluginTileDef",
                                                                               "TileChrome", "TileScale"],
      "manifest $defs, no additionalProperties")
props = manifest["properties"]
check(all("default" in props[k] and props[k]["default"] is None for k in ["description", "entry", "settingsSchema"])
      and props["command"]["default"] == [], "manifest defaults")
template_dir = Path(__file__).resolve().parents[3] / "resources" / "plugin-guide" / "template"
reference = json.loads((template_dir / "plivor.json").read_text())
check(accepts(manifest, reference), "the reference plugin's plivor.json validates")
check(not accepts(manifest, {**reference, "runtime": "node"}), "runtime node does not validate")
# Beside the reader: what plivor-dev manifest accepts, the schema accepts; the reader's own rules
# (a tile, an entry for python, protocol 1) are not the schema's.
manifest_cases = [(reference, True), ({**reference, "extra": 1}, True),
                  ({**reference, "runtime": "exec", "command": ["./run"]}, True),
                  ({**reference, "runtime": "node"}, False), ({**reference, "tiles": 1}, False),
                  ({k: v for k, v in reference.items() if k != "version"}, False),
                  ({**reference, "protocolVersion": -1}, False)]
for value, ok in manifest_cases:
    with tempfile.TemporaryDirectory() as folder:
        (Path(folder) / "plivor.json").write_text(json.dumps(value))
        (Path(folder) / "plugin.py").write_text("")
        read = subprocess.run([DEV, "manifest", folder], capture_output=True, text=True, timeout=60)
    check((read.returncode == 0) == ok, f"plivor-dev manifest {ok} for {value.get('runtime')}: {read.stderr.strip()}")
    check(accepts(manifest, value) == ok, f"manifest schema {ok} for {value}")
for value in [{**reference, "tiles": []}, {**reference, "protocolVersion": 2}]:
    check(accepts(manifest, value), "a rule of the reader alone still fits the schema")

with tempfile.TemporaryDirectory() as data_dir:
    fresh = json.loads(run("config", data_dir))
config_text = run("config-schema")
config = json.loads(config_text)
Draft202012Validator.check_schema(config)
check(not list(true_schemas(config)), f"config-schema holds a true schema at {list(true_schemas(config))}")
check(config["$defs"]["TileChrome"] == info["$defs"]["TileChrome"], "one TileChrome in config-schema and PluginInfoOut")
check(config["$defs"]["AppearanceConfig"] == {k: v for k, v in appearance.items() if k not in ("$defs", "$schema")} |
      {"description": "Global appearance settings."}, "config-schema's AppearanceConfig is the published one")
sections = {"layout": "LayoutConfig", "zOrder": "ZOrder", "shortcuts": "ShortcutsConfig", "effects": "EffectsConfig",
            "appearance": "AppearanceConfig", "popups": "PopupsConfig", "mcp": "McpConfig",
            "settingsWindow": "SettingsWindowConfig"}
for key, name in sections.items():
    published = documents[name]
    section = {k: v for k, v in published.items() if k not in ("$defs", "$schema")}
    if "$schema" in published:
        section["description"] = config["$defs"][name].get("description")
        section = {k: v for k, v in section.items() if v is not None}
    check(section == config["$defs"][name], f"{name} equals config-schema's definition")
    root = {"$schema": "https://json-schema.org/draft/2020-12/schema", **published,
            "$defs": {**config["$defs"], **published.get("$defs", {})}}
    check(accepts(root, fresh[key]), f"a fresh config's {key} validates against {name}")
check("required" not in documents["ShortcutEntry"], "ShortcutEntry has no required")
check(documents["EffectsConfig"]["properties"]["hoverMagnify"]["default"] == {"enabled": True, "neighbors": 2,
                                                                               "scale": 1.2}, "hoverMagnify default")
check(CONFIG_GOLDEN.read_text() == config_text,
      f"config-schema differs from {CONFIG_GOLDEN}; rerun scripts/mcp-golden.sh if intended")

tools_text = run("mcp-tools")
tools = json.loads(tools_text)
by_name = {tool["name"]: tool for tool in tools["tools"]}
check(by_name["font_list"]["annotations"] == {"readOnlyHint": True}, "font_list annotations")
check(all("annotations" not in tool for name, tool in by_name.items() if name != "font_list"), "no other annotations")
names = [tool["name"] for tool in tools["tools"]]
check(names == ["app_search", "font_list", "plugin_data", "plugin_guide", "plugin_logs", "plugin_write_file",
                "store_detail", "store_install_plugin", "ui_kit"], f"the nine definitions in name order: {names}")
for tool in tools["tools"]:
    check(tool["inputSchema"] == inputs[tool["name"]], f"{tool['name']}: the listed input is the tool's input schema")
for tool in tools["tools"]:
    check(list(tool)[:2] == ["name", "description"], f"{tool['name']}: member order")
    Draft202012Validator.check_schema(tool["inputSchema"])
    check(tool["inputSchema"]["type"] == "object", f"{tool['name']}: input root is an object")
check(GOLDEN.read_text() == tools_text, f"mcp-tools differs from {GOLDEN}; rerun scripts/mcp-golden.sh if intended")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(documents)} documents checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
