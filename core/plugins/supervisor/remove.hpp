// Removing a plugin for good: stop it, delete its code folder, its data folder and logs, drop
// it from `pluginsDeactivated` and its tile keys from `pluginOrder`/`pluginsHidden`, drop its
// store receipt, forget every piece of supervisor state that names it, publish Removed.
//
// Threads: the removal (PluginSupervisor::remove) runs under the plugin's lifecycle guard and
// does its file work directly on the calling task.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
