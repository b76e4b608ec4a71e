#pragma once
// The MCP server's 37 tools, each named once: its parameter record, its result record, the
// router group it registers in, whether the catalogue lists its definition on its own, and its
// read-only hint. The registrations, the input schemas and the catalogue are all made from this
// table; nothing else lists the tools.
//
// Threads: any thread; the table is constant.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/mcp/catalogue/data_types.hpp"
#include "core/mcp/catalogue/font_types.hpp"
#include "core/mcp/catalogue/guide_types.hpp"
#include "core/mcp/catalogue/kit_types.hpp"
#include "core/mcp/catalogue/params.hpp"
#include "core/mcp/catalogue/plugin_types.hpp"
#include "core/mcp/catalogue/router_records.hpp"
#include "core/mcp/catalogue/shortcut_types.hpp"
#include "core/mcp/catalogue/store_types.hpp"
#include "core/mcp/catalogue/types.hpp"
#include "core/store/install_outcome.hpp"
#include "core/store/view.hpp"

namespace plivor::mcp {

// A tool name as a template argument.
template <std::size_t N>
struct ToolName {
  char text[N]{};
  constexpr ToolName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Parameters of a tool that reads none: the route never looks at the arguments.
struct NoParams {};
// Result of a tool whose body builds the tool result itself (content items, no structured
// content): the body returns the result object.
struct ContentResult {
  nlohmann::json result;
};
// Result of a tool that answers whatever JSON value its body gives.
using AnyValue = nlohmann::json;

// The router groups in their merge order. Every tool of the store group passes the store-client
// guard before its body runs.
enum class ToolGroup { plugin, command, lifecycle, data, font, bar, theme, shortcut, ui_kit, guide, capture, store };
inline constexpr std::size_t kToolGroupCount = static_cast<std::size_t>(ToolGroup::store) + 1;

template <ToolName Name, class P, class R>
struct Tool {
  using Params = P;
  using Result = R;
  static constexpr std::string_view name = Name.view();
  ToolGroup group;
  bool catalogued = false;  // the catalogue lists this definition (plivor-dev mcp-tools)
  bool read_only = false;   // annotated with readOnlyHint
};

inline constexpr std::tuple kTools{
    Tool<"plugin_list", NoParams, PluginListResult>{ToolGroup::plugin},
    Tool<"plugin_read", PluginIdParams, PluginReadResult>{ToolGroup::plugin},
    Tool<"plugin_write_file", PluginWriteFileParams, PluginWriteResult>{.group = ToolGroup::plugin, .catalogued = true},
    Tool<"plugin_reload", PluginIdParams, PluginReloadResult>{ToolGroup::plugin},
    Tool<"plugin_action", PluginActionParams, AckResult>{ToolGroup::plugin},
    Tool<"plugin_logs", PluginLogsParams, PluginLogsResult>{.group = ToolGroup::plugin, .catalogued = true},
    Tool<"plugin_commands", PluginIdParams, CommandsResult>{ToolGroup::command},
    Tool<"plugin_call", CallParams, AnyValue>{ToolGroup::command},
    Tool<"plugin_set_active", PluginSetActiveParams, AckResult>{ToolGroup::lifecycle},
    Tool<"plugin_set_visible", PluginSetVisibleParams, AckResult>{ToolGroup::lifecycle},
    Tool<"plugin_remove", PluginIdParams, AckResult>{ToolGroup::lifecycle},
    Tool<"plugin_data", PluginDataParams, PluginDataResult>{.group = ToolGroup::data, .catalogued = true},
    Tool<"font_list", FontListParams, FontListResult>{.group = ToolGroup::font, .catalogued = true, .read_only = true},
    Tool<"bar_get_state", NoParams, BarStateResult>{ToolGroup::bar},
    Tool<"bar_set_position", BarSetPositionParams, AckResult>{ToolGroup::bar},
    Tool<"settings_get", SettingsGetParams, SettingsGetResult>{ToolGroup::bar},
    Tool<"settings_set", SettingsSetParams, AckResult>{ToolGroup::bar},
    Tool<"plugin_order_set", PluginOrderSetParams, AckResult>{ToolGroup::bar},
    Tool<"provider_snapshot", NoParams, ProviderSnapshotResult>{ToolGroup::bar},
    Tool<"theme_list", NoParams, ThemeListResult>{ToolGroup::theme},
    Tool<"theme_get", ThemeGetParams, ThemeGetResult>{ToolGroup::theme},
    Tool<"theme_write", ThemeWriteParams, AckResult>{ToolGroup::theme},
    Tool<"theme_remove", ThemeRemoveParams, AckResult>{ToolGroup::theme},
    Tool<"app_search", AppSearchParams, AppSearchResult>{.group = ToolGroup::shortcut, .catalogued = true},
    Tool<"shortcut_list", NoParams, ShortcutListResult>{ToolGroup::shortcut},
    Tool<"shortcut_add", ShortcutAddParams, AckResult>{ToolGroup::shortcut},
    Tool<"shortcut_remove", ShortcutIdParams, AckResult>{ToolGroup::shortcut},
    Tool<"shortcut_launch", ShortcutIdParams, AckResult>{ToolGroup::shortcut},
    Tool<"ui_kit", UiKitParams, UiKitResult>{.group = ToolGroup::ui_kit, .catalogued = true},
    Tool<"plugin_guide", GuideParams, GuideResult>{.group = ToolGroup::guide, .catalogued = true},
    Tool<"bar_screenshot", BarScreenshotParams, ContentResult>{ToolGroup::capture},
    Tool<"bar_ui_state", BarUiStateParams, ContentResult>{ToolGroup::capture},
    Tool<"store_overview", NoParams, store::StoreOverview>{ToolGroup::store},
    Tool<"store_refresh", NoParams, store::StoreOverview>{ToolGroup::store},
    Tool<"store_detail", StoreDetailParams, store::StoreDetail>{.group = ToolGroup::store, .catalogued = true},
    Tool<"store_install_plugin", StoreInstallPluginParams, store::InstallOutcome>{.group = ToolGroup::store,
                                                                                  .catalogued = true},
    Tool<"store_install_theme", StoreInstallThemeParams, ThemeInstallOutcome>{ToolGroup::store},
};
using ToolTable = std::remove_cvref_t<decltype(kTools)>;
inline constexpr std::size_t kToolCount = std::tuple_size_v<ToolTable>;

// Calls `visit(tool)` for every row, in the table's order.
template <class Visit>
constexpr void for_each_tool(Visit&& visit) {
  std::apply([&](const auto&... tool) { (visit(tool), ...); }, kTools);
}

namespace detail {

consteval std::size_t tool_index(std::string_view name) {
  std::size_t at = 0, found = kToolCount;
  for_each_tool([&](const auto& tool) {
    if (tool.name == name) found = at;
    ++at;
  });
  return found;
}

consteval bool tool_names_unique() {
  bool unique = true;
  std::size_t at = 0;
  for_each_tool([&](const auto& tool) {
    unique = unique && tool_index(tool.name) == at;
    ++at;
  });
  return unique;
}

template <ToolName Name>
struct ToolRow {
  static constexpr std::size_t index = tool_index(Name.view());
  static_assert(index < kToolCount, "no tool of this name in the tool table");
  using type = std::tuple_element_t<index, ToolTable>;
};

}  // namespace detail

static_assert(detail::tool_names_unique(), "a tool is listed twice in the tool table");

// The row of the tool `Name`, its type (Params, Result, name) and its value. A name the table
// does not hold does not compile.
template <ToolName Name>
using ToolSpec = typename detail::ToolRow<Name>::type;
template <ToolName Name>
constexpr const ToolSpec<Name>& tool_row() {
  return std::get<detail::ToolRow<Name>::index>(kTools);
}

}  // namespace plivor::mcp
