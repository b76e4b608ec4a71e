// The XDG base folders that readers of shared data search. Pure; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace plivor::files {

// Each absolute entry of XDG_DATA_DIRS in order (default /usr/local/share:/usr/share); relative
// and empty entries are skipped. `env` looks a variable up.
std::vector<std::filesystem::path> xdg_data_dirs(const std::function<const char*(const char*)>& env);

}  // namespace plivor::files
