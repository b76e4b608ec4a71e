/*
 * Adds a plugin's missing tile keys to the configured order. The list is worked out inside the
 * config update, from the configuration which that update hands over, and not from a copy read
 * earlier.
 */
#include "core/plugins/supervisor/tile_order.hpp"

#include <algorithm>
#include <utility>

#include "core/config/config_store.hpp"
#include "core/logging/log.hpp"
#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::plugins {

namespace log = plivor::logging;

std::vector<std::string> with_tile_keys(std::vector<std::string> order, std::string_view plugin_id,
                                        const std::vector<PluginTileDef>& tiles) {
  for (const auto& tile : tiles) {
    // Tile "time" of plugin "clock" gives "plugin:clock:time".
    std::string key = "plugin:" + std::string(plugin_id) + ":" + tile.id;
    // The search also covers keys appended in this loop, so a tile id that occurs twice is listed
    // once.
    if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(std::move(key));
  }
  return order;
}

void list_plugin_tiles(config::ConfigWatcher& config, std::string_view plugin_id, const std::vector<PluginTileDef>& tiles) {
  // The callback never returns an error, so a failed update can only hold a ConfigError, which the
  // std::get below relies on.
  struct NoError {};
  auto listed = config.update([&](const config::PlivorConfig& current)
                                  -> std::expected<std::pair<config::PlivorConfig, bool>, NoError> {
    config::PlivorConfig next = current;
    next.plugin_order = with_tile_keys(current.plugin_order, plugin_id, tiles);
    return std::pair{std::move(next), true};
  });
  if (!listed)
    log::warn(supervisor_target, "could not add the plugin's new tiles to \"pluginOrder\"",
              {{"plugin", plugin_id}, {"error", std::get<config::ConfigError>(listed.error()).message()}});
}

}  // namespace plivor::plugins
