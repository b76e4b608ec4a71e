// Every tool's input schema beside the declaration that decodes its calls: one shared object
// per record, extra members and null optionals as the schema says, the empty schema for the
// tools without arguments.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/mcp/catalogue/catalogue.hpp"
#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/plugin_command_tools.hpp"
#include "core/mcp/plugin_state_tools.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/mcp/catalogue/store_types.hpp"
#include "core/mcp/catalogue/tool_inputs.hpp"

namespace plivor::mcp {
namespace {

using Value = nlohmann::json;

// One tool's expectations. The decoder is held as a std::function so that cases over different
// parameter types fit in one vector.
struct InputCase {
  std::string tool;
  SchemaPtr record_schema;
  Value minimal;  // the required members only
  std::function<bool(const Value&)> decodes;
};

// Takes the schema and the decoder from the same type P, so a case cannot pair one record's schema
// with another's decoding. If P is not the type the tool is published with, the pointer comparison
// in the test below fails.
template <class P>
InputCase input_case(std::string tool, Value minimal) {
  return {std::move(tool), input_schema_of<P>(), std::move(minimal),
          [](const Value& v) { return json::from_value<P>(v).has_value(); }};
}

// Tools that name the same type, such as plugin_read and plugin_remove with PluginIdParams, are
// expected to publish the very same schema object. A call without required members is written
// Value::object(), because an empty brace list would make a JSON null instead of an empty object.
std::vector<InputCase> input_cases() {
  return {
      input_case<PluginIdParams>("plugin_read", {{"id", "a"}}),
      input_case<PluginWriteFileParams>("plugin_write_file", {{"id", "a"}, {"path", "p"}, {"content", ""}}),
      input_case<PluginIdParams>("plugin_reload", {{"id", "a"}}),
      input_case<PluginActionParams>("plugin_action", {{"id", "a"}, {"tile", "t"}, {"action", "go"}}),
      input_case<PluginLogsParams>("plugin_logs", Value::object()),
      input_case<PluginDataParams>("plugin_data", {{"id", "a"}}),
      input_case<PluginIdParams>("plugin_commands", {{"id", "a"}}),
      input_case<CallParams>("plugin_call", {{"id", "a"}, {"command", "c"}, {"arguments", Value::object()}}),
      input_case<PluginSetActiveParams>("plugin_set_active", {{"id", "a"}, {"active", true}}),
      input_case<PluginSetVisibleParams>("plugin_set_visible", {{"tileId", "plugin:a:t"}, {"visible", false}}),
      input_case<PluginIdParams>("plugin_remove", {{"id", "a"}}),
      input_case<BarSetPositionParams>("bar_set_position", {{"position", "top"}}),
      input_case<SettingsGetParams>("settings_get", Value::object()),
      input_case<SettingsSetParams>("settings_set", {{"path", "layout.margin"}, {"value", 4}}),
      input_case<PluginOrderSetParams>("plugin_order_set", {{"order", Value::array()}}),
      input_case<ThemeGetParams>("theme_get", Value::object()),
      input_case<ThemeWriteParams>("theme_write", {{"name", "mine"}, {"tokens", Value::object()}}),
      input_case<ThemeRemoveParams>("theme_remove", {{"name", "mine"}}),
      input_case<AppSearchParams>("app_search", {{"query", ""}}),
      input_case<ShortcutAddParams>("shortcut_add", Value::object()),
      input_case<ShortcutIdParams>("shortcut_remove", {{"id", "sc-1"}}),
      input_case<ShortcutIdParams>("shortcut_launch", {{"id", "sc-1"}}),
      input_case<UiKitParams>("ui_kit", Value::object()),
      input_case<GuideParams>("plugin_guide", Value::object()),
      input_case<BarScreenshotParams>("bar_screenshot", Value::object()),
      input_case<BarUiStateParams>("bar_ui_state", {{"action", "close_flyout"}}),
      input_case<FontListParams>("font_list", Value::object()),
      input_case<StoreDetailParams>("store_detail", {{"kind", "theme"}, {"id", "a"}}),
      input_case<StoreInstallPluginParams>("store_install_plugin", {{"id", "a"}, {"expectedVersion", "1.0.0"}}),
      input_case<StoreInstallThemeParams>("store_install_theme", {{"name", "a"}, {"expectedVersion", "1.0.0"}}),
  };
}

TEST(ToolInputs, EveryToolWithArgumentsDecodesByItsPublishedSchema) {
  const auto cases = input_cases();
  // These 30 cases and the seven tools without arguments in the next test add up to the 37 entries
  // of the whole table, so a new tool with arguments needs a case here and a higher count.
  ASSERT_EQ(cases.size(), 30u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const SchemaPtr published = tool_input_schema(c.tool);
    // An unknown tool name yields null, so this has to stop the test before the pointer is
    // dereferenced.
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published.get(), c.record_schema.get()) << "one shared object per record";
    const Value& schema = *published;
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_FALSE(schema.contains("title") || schema.contains("description"));
    // A schema without a required list counts as requiring nothing, which matches the cases whose
    // minimal call is an empty object.
    const Value required = schema.value("required", Value::array());
    std::set<std::string> listed;
    for (const auto& key : required) listed.insert(key.get<std::string>());
    std::set<std::string> given;
    for (const auto& [key, v] : c.minimal.items()) given.insert(key);
    // Both sides are sets, so the order of the required list does not matter. A member that
    // becomes required, or stops being so, fails here until the case is updated.
    EXPECT_EQ(listed, given) << "the minimal call holds exactly the required members";

    EXPECT_TRUE(c.decodes(c.minimal));
    Value extra = c.minimal;
    extra["zzUnknown"] = 1;
    // A missing additionalProperties means true, as in JSON Schema. The unknown member must
    // therefore decode exactly when the schema does not forbid it, which ties the decoder's
    // strictness to the published text.
    EXPECT_EQ(c.decodes(extra), schema.value("additionalProperties", true) != false);
    Value nulls = c.minimal;
    // shortcut_add's separator defaults to false but must be a boolean when given.
    const bool strict_separator = c.tool == "shortcut_add";
    // Required members keep their minimal values and the optional ones are set to null together,
    // so one decode covers them all.
    for (const auto& [key, property] : schema["properties"].items()) {
      if (!listed.contains(key) && !(strict_separator && key == "separator")) nulls[key] = nullptr;
    }
    EXPECT_TRUE(c.decodes(nulls)) << "null optionals count as absent: " << nulls;
    if (strict_separator) {
      // The same value decoded a moment ago, so the null separator is the only possible cause of
      // the refusal.
      nulls["separator"] = nullptr;
      EXPECT_FALSE(c.decodes(nulls)) << "a null separator is refused";
    }
    // Each round starts from a fresh copy and drops one member. plugin_action is thus tried three
    // times: without action, without id and without tile.
    for (const auto& key : listed) {
      Value missing = c.minimal;
      missing.erase(key);
      EXPECT_FALSE(c.decodes(missing)) << "without " << key;
    }
  }
}

TEST(ToolInputs, ToolsWithoutArgumentsShareTheEmptySchema) {
  std::vector<std::string> empty;
  for (const auto& entry : tool_input_schemas()) {
    // An empty record name marks a tool that takes no arguments.
    if (entry.record.empty()) {
      empty.push_back(entry.tool);
      EXPECT_EQ(entry.schema.get(), empty_input_schema().get()) << entry.tool;
    }
  }
  // The names are gathered in table order and compared as a vector, so this pins their order as
  // well as the set.
  EXPECT_EQ(empty, (std::vector<std::string>{"bar_get_state", "plugin_list", "provider_snapshot", "shortcut_list",
                                             "store_overview", "store_refresh", "theme_list"}));
  // The exact text is pinned: unlike the record schemas above, it has no $schema member.
  EXPECT_EQ(json::to_compact(*empty_input_schema()), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(tool_input_schemas().size(), 37u);
  EXPECT_EQ(tool_input_schema("nope"), nullptr);
  // The catalogue's own definitions carry the same objects.
  for (const auto& def : catalogue_tool_definitions()) EXPECT_EQ(def.input_schema.get(), tool_input_schema(def.name).get());
}

TEST(ToolInputs, CommandArgumentsAreAnObjectWithTheirText) {
  // The whole value is compared, so an added member fails too. The empty object under
  // additionalProperties is a schema that accepts any value, which leaves the check of the
  // arguments to the command's own schema.
  EXPECT_EQ((*tool_input_schema("plugin_call"))["properties"]["arguments"],
            (Value{{"additionalProperties", Value::object()},
                   {"description", "JSON object matching the command's inputSchema. Reuse requestId after\n"
                                   "an ambiguous timeout if the plugin advertises idempotent writes."},
                   {"type", "object"}}));
}

}  // namespace
}  // namespace plivor::mcp
