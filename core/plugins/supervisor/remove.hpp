// Removing a plugin for good: stop it, delete its code folder, its data folder and logs, drop
// it from `pluginsDeactivated` and its tile keys from `pluginOrder`/`pluginsHidden`, drop its
// store receipt, forget every piece of supervisor state that names it, publish Removed.
//
// Threads: remove_plugin_permanently runs under the plugin's lifecycle guard and does its file
// work directly on the calling task.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/plugins/supervisor/supervisor.hpp"

namespace plivor::plugins {

inline constexpr std::string_view remove_target = "plivor_core::plugins::remove";

// "<what the system said> (os error <code>)".
std::string os_error_text(const std::error_code& error);

struct RemoveError {
  enum class Kind { InvalidId, NotInstalled, ShuttingDown, Io };
  Kind kind = Kind::Io;
  std::string id;
  std::filesystem::path path;  // NotInstalled, Io
  std::string source;          // Io: the error's text

  std::string message() const;
};

struct RemovalReport {
  std::filesystem::path folder;
  std::vector<std::string> removed_leftovers;
  std::vector<std::string> dropped_tiles;
  bool was_deactivated = false;
  bool had_receipt = false;
};

boost::asio::awaitable<std::expected<RemovalReport, RemoveError>> remove_plugin_permanently(
    std::shared_ptr<PluginSupervisor> supervisor, std::string plugin_id);

// The file and configuration work, with the lifecycle guard held and nothing running.
std::expected<RemovalReport, RemoveError> delete_plugin_code(PluginSupervisor& supervisor, config::ConfigWatcher& config,
                                                             std::string_view plugin_id,
                                                             const std::filesystem::path& folder);

// The folder of the registered or deactivated plugin, else `plugins/<id>` when it is a folder.
std::optional<std::filesystem::path> find_installed_plugin_entry(PluginSupervisor& supervisor, std::string_view plugin_id);

void forget_deactivated_plugin(PluginSupervisor& supervisor, std::string_view plugin_id);
void forget_plugin_diagnostics(MalformedInputLog& diagnostics, std::string_view plugin_id);

// The tile keys "plugin:<id>:..." of both lists, sorted and without duplicates, and the lists
// without them.
struct TileKeyDrop {
  std::vector<std::string> dropped;
  std::vector<std::string> plugin_order;
  std::vector<std::string> plugins_hidden;
};
TileKeyDrop drop_tile_keys(std::string_view plugin_id, const std::vector<std::string>& plugin_order,
                           const std::vector<std::string>& plugins_hidden);

// Deletes a path and everything below it; links are removed, never followed.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace plivor::plugins
