// `list_plugins`: every plugin the supervisor knows, in id order, joined with what the store
// knows of it (its origin, an offered update, a block, local edits).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.hpp"
#include "core/plugins/supervisor/plugin_snapshot.hpp"
#include "core/store/receipts.hpp"
#include "core/store/view.hpp"

namespace plivor::app::commands {

// The store facts of one plugin.
struct PluginStoreInfo {
  std::optional<std::string> version;
  std::optional<std::string> update;
  std::optional<std::string> blocked;
  bool modified = false;
  std::string origin = "user";  // "base", "community" or "user"
};

// The facts per plugin id, from one snapshot: "base" for a plugin that ships with the program,
// else "community" with a receipt, else "user"; the update of the store view's first plugin
// entry of that id; the receipt's block and the folder's digest against it.
std::map<std::string, PluginStoreInfo> gather_plugin_store_facts(const std::vector<plugins::PluginSnapshot>& snapshot,
                                                                 const std::set<std::string>& base_plugin_ids,
                                                                 const store::Receipts& receipts,
                                                                 const store::StoreOverview& view,
                                                                 const std::filesystem::path& data_dir);

// One entry per snapshot record with all thirteen keys in alphabetical order; a plugin without
// facts is "user" with nothing offered, blocked or modified.
nlohmann::ordered_json plugin_list_json(const std::vector<plugins::PluginSnapshot>& snapshot,
                                        const std::map<std::string, PluginStoreInfo>& facts);

// Binds list_plugins; it takes AppState (`state`).
void bind_plugin_list(Dispatcher& dispatcher);

}  // namespace plivor::app::commands
