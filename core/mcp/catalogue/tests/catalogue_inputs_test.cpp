// The parameter records' texts and forms, the store overview and install records, the app search and pin records, provider samples, and the configuration
// sections as the catalogue publishes them.
#include <gtest/gtest.h>

#include <limits>

#include "core/config/config_json.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/mcp/catalogue/store_types.hpp"
#include "core/providers/provider_event.hpp"

namespace plivor::mcp {
namespace {

using Value = nlohmann::json;

// Checks two sides of the same parameter records: the schema a client sees and what the reader
// makes of actual input. They are tested together because a limit in the schema does not by itself
// prove that the reader enforces it.
TEST(CatalogueInputs, ParameterTextsAndForms) {
  const Value& action = *input_schema_of<PluginActionParams>();
  EXPECT_EQ(action["properties"]["value"]["default"], Value());
  // The comparison above matches a null value; this check adds that the `default` key is really
  // published, so the default is an explicit null and not a missing one.
  EXPECT_TRUE(action["properties"]["value"].contains("default"));
  EXPECT_EQ(action["properties"]["value"]["type"], any_json_value_schema()["type"]);
  // `{1, 2}` becomes the array [1,2]: nlohmann reads a brace list as an object only when all its
  // elements are pairs that start with a string.
  EXPECT_EQ(json::from_value<PluginActionParams>(Value{{"id", "a"}, {"tile", "t"}, {"action", "x"}, {"value", {1, 2}}})
                .value()
                .value,
            Value::array({1, 2}));
  // For an optional free value, null and absent are the same thing: the member ends up empty.
  EXPECT_FALSE(json::from_value<PluginActionParams>(Value{{"id", "a"}, {"tile", "t"}, {"action", "x"}, {"value", nullptr}})
                   .value()
                   .value.has_value());
  const Value& set = *input_schema_of<SettingsSetParams>();
  EXPECT_EQ(set["required"], Value::array({"path", "value"}));
  // Here null is a real value to store. `value` is required, so null must survive reading instead
  // of turning into "not given", unlike the plugin action above.
  EXPECT_EQ(json::from_value<SettingsSetParams>(Value{{"path", "theme"}, {"value", nullptr}}).value().value, Value());
  const Value& theme = *input_schema_of<ThemeGetParams>();
  EXPECT_EQ(theme["properties"]["offset"]["format"], "uint");
  EXPECT_EQ(theme["properties"]["offset"]["type"], Value::array({"integer", "null"}));
  const Value& write = *input_schema_of<ThemeWriteParams>();
  EXPECT_EQ(write["required"], Value::array({"name", "tokens"}));
  // Optional without being nullable: `settings` may be left out, but its type is plain `object`
  // and no default is published.
  EXPECT_EQ(write["properties"]["settings"]["type"], "object");
  EXPECT_FALSE(write["properties"]["settings"].contains("default"));
  EXPECT_EQ(write["properties"]["tokens"]["additionalProperties"], (Value{{"type", "string"}}));
  const Value& add = *input_schema_of<ShortcutAddParams>();
  EXPECT_EQ(add["properties"]["separator"]["default"], false);
  // A nullable enumeration is published as a choice between the reference and null, whereas a
  // nullable integer such as `offset` above lists both types in `type`.
  EXPECT_EQ(add["properties"]["special"]["anyOf"],
            Value::array({Value{{"$ref", "#/$defs/SpecialShortcut"}}, Value{{"type", "null"}}}));
  EXPECT_EQ(add["properties"]["index"]["format"], "uint");
  EXPECT_EQ(add["$defs"]["SpecialShortcut"],
            (Value{{"description", "A platform-neutral special item exposed by the shortcut zone."},
                   {"enum", Value::array({"computer", "trash"})},
                   {"type", "string"}}));
  EXPECT_EQ((*input_schema_of<BarScreenshotParams>())["properties"]["scale"]["maximum"], 255);
  // 255 is accepted by the schema's maximum and 256 is one past it; the reader has to refuse it
  // rather than wrap it to 0.
  EXPECT_FALSE(json::from_value<BarScreenshotParams>(Value{{"scale", 256}}).has_value());
  EXPECT_EQ((*input_schema_of<BarSetPositionParams>())["properties"]["position"],
            (Value{{"$ref", "#/$defs/BarPosition"}, {"description", "Screen edge to occupy."}}));
  EXPECT_FALSE(json::from_value<BarSetPositionParams>(Value{{"position", "left"}}).has_value());
}

// Covers which tools share a schema object, the plugin install's published documents, and how the
// store's own records are written.
TEST(CatalogueInputs, StoreOverviewAndInstall) {
  // The `get()` comparisons are about identity, not equal content: two separately built but equal
  // documents would fail.
  EXPECT_EQ(store_overview_output_schema().get(), output_schema_of<store::StoreOverview>().get());
  EXPECT_EQ(tool_output_schema("store_overview").get(), tool_output_schema("store_refresh").get());
  EXPECT_EQ(tool_output_schema("store_refresh").get(), store_overview_output_schema().get());
  EXPECT_EQ(tool_output_schema("shortcut_launch").get(), ack_result_output_schema().get());
  // A null pointer is how a tool without a published output schema shows up, so callers have to
  // test for it before dereferencing.
  EXPECT_EQ(tool_output_schema("bar_screenshot"), nullptr);
  const Value& overview = *store_overview_output_schema();
  EXPECT_EQ(overview["required"], Value::array({"catalogState", "appVersion", "entries"}));
  EXPECT_EQ(overview["properties"].size(), 8u);
  std::vector<std::string> defs;
  // `Value` keeps object keys sorted, so the expected names are in byte order: `InstallPhase`
  // comes before `InstalledView` because 'P' sorts before 'e'.
  for (const auto& [key, v] : overview["$defs"].items()) defs.push_back(key);
  EXPECT_EQ(defs, (std::vector<std::string>{"Author", "BlockView", "CatalogState", "Incompatibility", "InstallPhase",
                                            "InstallProgress", "InstalledView", "ItemKind", "Origin", "PluginRuntime",
                                            "RepoView", "Requires", "StoreEntry", "UpdateView"}));
  EXPECT_EQ(overview["$defs"]["InstallPhase"],
            (Value{{"enum", Value::array({"downloading", "verifying", "installing", "starting", "done"})},
                   {"type", "string"}}));
  EXPECT_EQ(overview["$defs"]["InstallProgress"]["required"], Value::array({"kind", "id", "phase", "received"}));
  EXPECT_EQ(overview["properties"]["fetchedAt"]["description"], "Unix milliseconds of the last successful fetch.");

  const ToolDefinition def = tool_definition_of("store_install_plugin").value();
  EXPECT_EQ(def.name, "store_install_plugin");
  EXPECT_NE(def.description.find("store_overview first \u2014 plivor never reviews plugin code."), std::string::npos);
  const Value& in = *def.input_schema;
  EXPECT_EQ(in["required"], Value::array({"id", "expectedVersion"}));
  EXPECT_FALSE(in.contains("$defs"));
  EXPECT_EQ(in["properties"]["confirmModified"],
            (Value{{"default", false},
                   {"description", "Replace a locally edited copy (a backup is kept either way)."},
                   {"type", "boolean"}}));
  EXPECT_EQ(in["properties"]["expectedVersion"]["description"],
            "The version `store_overview` showed; a listing that moved since is\nrefused so nothing installs unseen.");
  // Leaving the confirmation out must read as false, so a locally edited copy is not replaced
  // without an explicit yes.
  EXPECT_FALSE(json::from_value<StoreInstallPluginParams>(Value{{"id", "a"}, {"expectedVersion", "1"}})
                   .value()
                   .confirm_modified);
  const Value& out = *def.output_schema;
  EXPECT_EQ(out["required"], Value::array({"id", "version", "status", "settled"}));
  EXPECT_EQ(out["$defs"].size(), 1u);
  EXPECT_TRUE(out["$defs"].contains("PluginStatus"));
  EXPECT_EQ(out["properties"]["backup"], (Value{{"type", Value::array({"string", "null"})}}));

  // Positional initialisation: the two `nullopt` are the replaced version and the error. Both come
  // out as null below, since the store's records write absent members instead of dropping them.
  store::InstallOutcome outcome{"a", "1.1.0", std::nullopt, plugins::PluginStatus::running, std::nullopt, true, "/b"};
  EXPECT_EQ(json::compact_text(outcome),
            R"({"id":"a","version":"1.1.0","replacedVersion":null,"status":"running","error":null,"settled":true,"backup":"/b"})");
  // An overview with nothing but the app version set still writes all eight members, the same
  // count as the schema's properties above.
  store::StoreOverview empty;
  empty.app_version = "0.1.0";
  EXPECT_EQ(json::compact_text(empty),
            R"({"catalogState":"unavailable","generatedAt":null,"fetchedAt":null,"lastError":null,"appVersion":"0.1.0",)"
            R"("hostOs":null,"entries":[],"pending":null})");
}

TEST(CatalogueInputs, AppSearchAndPins) {
  const ToolDefinition def = tool_definition_of("app_search").value();
  EXPECT_EQ(def.input_schema->at("required"), Value::array({"query"}));
  EXPECT_FALSE(def.input_schema->contains("$defs"));
  EXPECT_EQ(def.output_schema->at("required"), Value::array({"apps"}));
  const Value& app = def.output_schema->at("$defs").at("AppInfoOut");
  EXPECT_EQ(app["required"], Value::array({"name"}));
  EXPECT_EQ(app["description"], "One installed application (no icon data \u2014 the shell fetches icons).");
  // `AppInfoOut` is the sole definition: the other members of the result are plain strings, which
  // are published inline.
  EXPECT_EQ(def.output_schema->at("$defs").size(), 1u);

  const Value pin = *output_schema_of<PinnedShortcutOut>();
  EXPECT_EQ(pin["required"], Value::array({"id", "label", "iconResolved", "separator"}));
  // Published where it is referenced; the text names the member `icon_resolved`.
  EXPECT_NE(json::RecordOf<PinnedShortcutOut>::record().description().find("`icon_resolved` tells whether the\nshell"),
            std::string::npos);
  EXPECT_EQ(pin["properties"]["desktopId"], (Value{{"type", Value::array({"string", "null"})}}));

  // Absent members are left out.
  EXPECT_EQ(json::compact_text(AppInfoOut{std::nullopt, std::nullopt, "Files", std::nullopt}), R"({"name":"Files"})");
  // A separator has an empty label and no target. The label is still written because it is
  // required, while the four empty optionals leave no key, in contrast to the nulls of the store
  // records.
  PinnedShortcutOut separator{"sc-1", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true};
  EXPECT_EQ(json::compact_text(separator), R"({"id":"sc-1","label":"","iconResolved":false,"separator":true})");
  separator.special = config::SpecialShortcut::trash;
  EXPECT_EQ(json::to_ordered(separator)["special"], "trash");
}

TEST(CatalogueInputs, ProviderEventSample) {
  const Value event = *output_schema_of<providers::ProviderEvent>();
  EXPECT_EQ(event["required"], Value::array({"key", "kind", "data", "tsMs"}));
  // One member, the description, means that no type is stated: the payload's shape depends on the
  // kind, so the schema leaves it open.
  EXPECT_EQ(event["properties"]["data"].size(), 1u);
  EXPECT_TRUE(event["properties"]["data"]["description"].is_string());
  EXPECT_EQ(event["properties"]["kind"], (Value{{"$ref", "#/$defs/ProviderKind"}}));
  EXPECT_EQ(event["$defs"]["ProviderKind"]["enum"],
            Value::array({"cpu", "memory", "disk", "network", "battery", "media", "audio"}));
  EXPECT_EQ(event["properties"]["tsMs"]["format"], "uint64");
  // Walks the enumerators 0 to 6, one for each name in the list above, and holds two separate name
  // tables to the same spelling. A new kind needs this bound raised as well, or it goes unchecked.
  for (std::size_t i = 0; i < 7; ++i) {
    const auto kind = static_cast<plugins::ProviderKind>(i);
    EXPECT_EQ(json::enum_name(kind), providers::provider_kind_name(kind));
  }
  // The hub's form keeps the payload's own key order.
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  // `usage` is inserted before `cores`; sorted keys would swap them, so the expected text below
  // fails if the payload passes through a sorting JSON type.
  data["usage"] = 1.5;
  data["cores"] = 4;
  const providers::ProviderEvent sample{"cpu:2000", plugins::ProviderKind::cpu, data, 7};
  EXPECT_EQ(json::to_compact(providers::to_json(sample)),
            R"({"key":"cpu:2000","kind":"cpu","data":{"usage":1.5,"cores":4},"tsMs":7})");
}

TEST(CatalogueInputs, ConfigurationSections) {
  const Value entry = *output_schema_of<config::ShortcutEntry>();
  EXPECT_FALSE(entry.contains("required"));
  EXPECT_EQ(entry["additionalProperties"], false);
  for (const auto& [key, property] : entry["properties"].items()) {
    // Compares two booleans, so it checks both directions: `id` must have a default and the other
    // properties must not.
    EXPECT_EQ(property.contains("default"), key == "id") << key;
  }
  const Value shortcuts = *output_schema_of<config::ShortcutsConfig>();
  EXPECT_EQ(shortcuts["properties"]["pinned"]["default"], Value::array());
  EXPECT_EQ(shortcuts["properties"]["labels"]["default"], "hidden");
  const Value effects = *output_schema_of<config::EffectsConfig>();
  // The default sits inside a schema document, whose keys are sorted, hence `neighbors` before
  // `scale`. The record writer at the end of this test gives `scale` first, in declared order.
  EXPECT_EQ(json::to_compact(effects["properties"]["hoverMagnify"]["default"]),
            R"({"enabled":true,"neighbors":2,"scale":1.2})");
  EXPECT_EQ(json::to_compact(effects["properties"]["hoverPeek"]["default"]), R"({"delayMs":400,"enabled":true})");
  const Value mcp = *output_schema_of<config::McpConfig>();
  EXPECT_EQ(mcp["properties"]["port"],
            (Value{{"default", 7627}, {"description", "TCP port on 127.0.0.1."}, {"format", "uint16"}, {"maximum", 65535},
                   {"minimum", 0}, {"type", "integer"}}));
  const Value window = *output_schema_of<config::SettingsWindowConfig>();
  EXPECT_EQ(window["properties"]["x"]["type"], Value::array({"integer", "null"}));
  // The window position's default is an explicit null, so both the key's presence and its value
  // are checked.
  EXPECT_TRUE(window["properties"]["x"].contains("default") && window["properties"]["x"]["default"].is_null());
  for (const Value* section : {&entry, &shortcuts, &effects, &mcp, &window}) EXPECT_FALSE(section->contains("required"));

  // A non-finite scale is written as null.
  config::HoverMagnify magnify;
  // JSON has no notation for infinity, so the number cannot be written as it is.
  magnify.scale = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json::compact_text(magnify), R"({"enabled":true,"scale":null,"neighbors":2})");
}

// Follows pins through the configuration's own writer, which drops unset members: `sc-2` has
// `separator` false and its output carries no such key.
TEST(CatalogueInputs, ShortcutEntryWriter) {
  config::ShortcutEntry separator;
  separator.id = "sc-1";
  separator.separator = true;
  config::ShortcutEntry app;
  app.id = "sc-2";
  app.desktop_id = "files.desktop";
  EXPECT_EQ(json::to_compact(config::write_shortcut_entries({separator, app}).value()),
            R"([{"id":"sc-1","separator":true},{"id":"sc-2","desktopId":"files.desktop"}])");
  EXPECT_EQ(json::to_compact(config::write_shortcut_entries({}).value()), "[]");
  config::ShortcutEntry bytes;
  bytes.id = "sc-3";
  // 0xE9 opens a three-byte UTF-8 sequence, and here the string ends right after it. Text appended
  // in the same literal must not begin with a hex digit, because the escape would absorb it.
  bytes.path = std::string("/home/u/caf\xe9");  // Latin-1, not UTF-8
  // The bad entry stands between two good ones, which shows that one unwritable string fails the
  // whole call instead of yielding a shortened list. The message names the member, not the entry.
  const auto failed = config::write_shortcut_entries({app, bytes, separator});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "path contains invalid UTF-8 characters");
  config::PlivorConfig with_bytes;
  with_bytes.shortcuts.pinned = {bytes};
  // Validation reports the same text as the writer, so such a path is noticed when the
  // configuration is checked and not just when it is written.
  EXPECT_EQ(config::validate_config(with_bytes), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace plivor::mcp
