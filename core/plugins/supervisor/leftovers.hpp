// Leftovers of plugins whose code folder is gone: their data folder `data/<id>` and their logs
// `logs/plugin-<id>.log` and `.log.1`. Nothing is deleted while a store recovery is pending.
//
// Threads: blocking file work on the calling thread; no lock of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plivor::plugins {

inline constexpr std::string_view seed_target = "plivor_core::plugins::seed";

// Whether `plugins/<id>` is a folder.
bool plugin_folder_exists(const std::filesystem::path& data_dir, std::string_view plugin_id);

// Deletes the leftovers (of `only` alone when given) and returns the ids that lost at least one,
// sorted. A plugin counts as existing when its code folder exists, when it is among `known_ids`,
// or when a loadable manifest in `plugins/` declares its id, so a plugin whose folder name
// differs from its id keeps its data. Never fails; problems are logged and skipped.
std::vector<std::string> remove_plugin_leftovers(const std::filesystem::path& data_dir,
                                                 std::optional<std::string_view> only,
                                                 const std::set<std::string>& known_ids = {});

}  // namespace plivor::plugins
