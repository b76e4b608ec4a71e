// How the supervisor's operations on one plugin by id (a tile action, a restart) are refused.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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

}  // namespace plivor::plugins
