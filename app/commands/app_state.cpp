/*
 * Turns a plugin manifest into the JSON entry the windows read, and unwraps the optional embed
 * root into a plain string.
 */
#include "app/commands/app_state.hpp"

#include "core/json/record.hpp"

namespace plivor::app::commands {

nlohmann::ordered_json plugin_registry_entry(const plugins::PluginManifest& manifest) {
  nlohmann::ordered_json out;
  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // output.
  out["iconDataUrl"] = manifest.icon_data_url ? nlohmann::ordered_json(*manifest.icon_data_url) : nullptr;
  out["name"] = manifest.name;
  out["pluginId"] = manifest.id;
  out["settingsSchema"] = manifest.settings_schema ? json::to_ordered(*manifest.settings_schema) : nullptr;
  out["tiles"] = json::to_ordered(plugins::tiles_to_json(manifest.tiles));
  return out;
}

std::string embed_root_url(const AppState& state) {
  return state.embed_root.value_or(std::string());
}

}  // namespace plivor::app::commands
