// The notifications a plugin may send: `ui.render` and `log`. Nothing here answers the plugin;
// problems become malformed-input diagnostics. Runs on the session's task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plugins/rpc/malformed_input.hpp"
#include "core/plugins/manifest/tile_def.hpp"

namespace plivor::plugins {

// The `Ui` plugin event: what a plugin rendered into one of its tiles.
struct UiEvent {
  std::string plugin_id;
  std::string tile_id;
  std::string target;  // tile, flyout, hover or popup
  std::string html;
  std::optional<std::uint32_t> ttl_ms;  // none: sticky
  nlohmann::ordered_json to_json() const;
};

using UiPublisher = std::function<void(UiEvent)>;
// Appends one plugin log entry (level, source, message, optional fields).
using PluginLogSink =
    std::function<void(std::string_view level, std::string_view source, std::string_view message, const nlohmann::json*)>;

struct NotificationContext {
  std::string plugin_id;
  std::vector<PluginTileDef> tiles;
  MalformedInputLog* diagnostics = nullptr;
  UiPublisher publish;
};

void handle_plugin_notification(const NotificationContext& context, const PluginLogSink& log, std::string_view method,
                                const nlohmann::json& params);

struct TtlDecision {
  std::optional<std::uint32_t> ttl;
  std::optional<std::string> diagnostic;
};
TtlDecision parse_ttl_ms(const nlohmann::json& params);

std::vector<std::string> collect_declared_tile_ids(const std::vector<PluginTileDef>& tiles);

}  // namespace plivor::plugins
