// The tiles' order on the bar is `pluginOrder`, whole: a plugin that starts with tiles the list
// does not name yet gets them appended, in its manifest's order. The bar shows a new tile last
// and the list says so, so a restart, which starts the plugins in another order, keeps it there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/plugins/manifest/tile_def.hpp"

namespace plivor::config {
class ConfigWatcher;
}

namespace plivor::plugins {

// `order` with the keys of the plugin's tiles it lacks appended; nothing else moves.
std::vector<std::string> with_tile_keys(std::vector<std::string> order, std::string_view plugin_id,
                                        const std::vector<PluginTileDef>& tiles);

// Writes the appended keys, when there are any; a failed write is logged and changes nothing.
void list_plugin_tiles(config::ConfigWatcher& config, std::string_view plugin_id, const std::vector<PluginTileDef>& tiles);

}  // namespace plivor::plugins
