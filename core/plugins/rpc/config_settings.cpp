/*
 * Reading returns one plugin's stored object, or an empty object when the plugin has none. Writing
 * goes through the watcher's update callback, which builds the whole next configuration from the
 * current one, so the entries of other plugins are carried over.
 */
#include "core/plugins/rpc/config_settings.hpp"

namespace plivor::plugins {

nlohmann::json ConfigSettingsStore::plugin_settings(std::string_view plugin_id) {
  const auto config = watcher_->current_config();
  auto it = config.plugins.find(std::string(plugin_id));
  return it == config.plugins.end() ? nlohmann::json::object() : it->second;
}

std::expected<void, std::string> ConfigSettingsStore::set_plugin_settings(std::string_view plugin_id,
                                                                          nlohmann::json value) {
  // The callback never fails by itself, so an error that holds no ConfigError falls through to the
  // generic text at the end.
  struct NoError {};
  auto result = watcher_->update([&](const config::PlivorConfig& current)
                                     -> std::expected<std::pair<config::PlivorConfig, bool>, NoError> {
    config::PlivorConfig next = current;
    next.plugins[std::string(plugin_id)] = value;  // replaced whole, never merged
    return std::pair{std::move(next), true};
  });
  if (!result) {
    if (auto* error = std::get_if<config::ConfigError>(&result.error())) return std::unexpected(error->message());
    return std::unexpected(std::string("configuration update refused"));
  }
  return {};
}

}  // namespace plivor::plugins
