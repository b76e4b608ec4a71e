// Operations on one plugin by id that answer PluginActionError: a tile action handed to the
// plugin's lifecycle task (acknowledged within 3 s), and the restart from the plugin's folder.
//
// Threads: any task; neither holds a table lock across a wait.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::plugins {

inline constexpr auto action_ack_limit = std::chrono::seconds(3);

struct PluginActionError {
  enum class Kind { Failed, NotRegistered, NotRunning, Busy, UnknownTile, Deactivated };
  Kind kind = Kind::Failed;
  std::string text;                   // Failed: the message; the others: the plugin id
  std::string tile;                   // UnknownTile
  std::vector<std::string> declared;  // UnknownTile

  static PluginActionError failed(std::string message) { return {Kind::Failed, std::move(message), {}, {}}; }
  static PluginActionError of(Kind kind, std::string plugin_id) { return {kind, std::move(plugin_id), {}, {}}; }
  std::string message() const;
};

boost::asio::awaitable<std::expected<void, PluginActionError>> deliver_tile_action(
    std::shared_ptr<PluginSupervisor> supervisor, std::string plugin_id, std::string tile_id, std::string action,
    std::optional<nlohmann::json> value);

// Stops the running instance (if any) and starts the plugin again from its folder; how the new
// start ends is told by the plugin's status events.
boost::asio::awaitable<std::expected<void, PluginActionError>> restart_plugin(std::shared_ptr<PluginSupervisor> supervisor,
                                                                              std::string plugin_id);

}  // namespace plivor::plugins
