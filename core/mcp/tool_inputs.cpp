/*
 * Ties each tool name to the schema of the arguments it accepts. The table is built from the
 * parameter record types on first use, sorted by tool name and then kept for the life of the
 * program. Looking up a single tool searches that same table, so the list and the lookup cannot
 * disagree.
 */
#include "core/mcp/tool_inputs.hpp"

#include <algorithm>

#include "core/mcp/data_types.hpp"
#include "core/mcp/font_types.hpp"
#include "core/mcp/guide_types.hpp"
#include "core/mcp/kit_types.hpp"
#include "core/mcp/params.hpp"
#include "core/mcp/plugin_command_tools.hpp"
#include "core/mcp/plugin_state_tools.hpp"
#include "core/mcp/plugin_types.hpp"
#include "core/mcp/shortcut_types.hpp"
#include "core/mcp/store_types.hpp"

namespace plivor::mcp {

namespace {

// The schema name and the schema both come from P, so they cannot drift apart. Tools may share a
// P, as plugin_read and plugin_reload do, so the schema name does not identify a tool.
template <class P>
ToolInput input(std::string tool) {
  return {std::move(tool), json::RecordOf<P>::record().schema_name(), input_schema_of<P>()};
}
// Leaves the schema name empty but still supplies a schema, so such a tool has an entry like any
// other.
ToolInput no_arguments(std::string tool) { return {std::move(tool), {}, empty_input_schema()}; }

}  // namespace

const std::vector<ToolInput>& tool_input_schemas() {
  // The lambda runs once, on the first call, and the language makes that initialisation
  // thread-safe. The vector is const afterwards, so references to it can be kept and read from
  // several threads.
  static const std::vector<ToolInput> inputs = [] {
    // The entries may stand in any order here because they are sorted below, but a name entered
    // twice would leave the lookup with whichever copy comes first.
    std::vector<ToolInput> out{
        no_arguments("plugin_list"),
        input<PluginIdParams>("plugin_read"),
        input<PluginWriteFileParams>("plugin_write_file"),
        input<PluginIdParams>("plugin_reload"),
        input<PluginActionParams>("plugin_action"),
        input<PluginLogsParams>("plugin_logs"),
        input<PluginDataParams>("plugin_data"),
        input<PluginIdParams>("plugin_commands"),
        input<CallParams>("plugin_call"),
        input<PluginSetActiveParams>("plugin_set_active"),
        input<PluginSetVisibleParams>("plugin_set_visible"),
        input<PluginIdParams>("plugin_remove"),
        no_arguments("bar_get_state"),
        input<BarSetPositionParams>("bar_set_position"),
        input<SettingsGetParams>("settings_get"),
        input<SettingsSetParams>("settings_set"),
        input<PluginOrderSetParams>("plugin_order_set"),
        no_arguments("provider_snapshot"),
        no_arguments("theme_list"),
        input<ThemeGetParams>("theme_get"),
        input<ThemeWriteParams>("theme_write"),
        input<ThemeRemoveParams>("theme_remove"),
        input<AppSearchParams>("app_search"),
        no_arguments("shortcut_list"),
        input<ShortcutAddParams>("shortcut_add"),
        input<ShortcutIdParams>("shortcut_remove"),
        input<ShortcutIdParams>("shortcut_launch"),
        input<UiKitParams>("ui_kit"),
        input<GuideParams>("plugin_guide"),
        input<BarScreenshotParams>("bar_screenshot"),
        input<BarUiStateParams>("bar_ui_state"),
        input<FontListParams>("font_list"),
        no_arguments("store_overview"),
        no_arguments("store_refresh"),
        input<StoreDetailParams>("store_detail"),
        input<StoreInstallPluginParams>("store_install_plugin"),
        input<StoreInstallThemeParams>("store_install_theme"),
    };
    // Plain byte order of the names, which puts "app_search" ahead of "bar_get_state".
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.tool < b.tool; });
    return out;
  }();
  return inputs;
}

// A linear search, which is enough for a table this short. The name must match exactly, including
// case.
SchemaPtr tool_input_schema(std::string_view tool) {
  for (const auto& entry : tool_input_schemas()) {
    if (entry.tool == tool) return entry.schema;
  }
  // Null means the tool is not in the table. A tool without arguments is found above and returns
  // its empty schema instead.
  return nullptr;
}

}  // namespace plivor::mcp
