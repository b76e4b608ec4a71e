// The settings a saved theme captures from the configuration: the 24 paths a theme may set.
// Pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace plivor::themes {

// For each allowed settings path, in the order of the allowlist, the value at its JSON Pointer
// in `config` (the configuration as a JSON value); paths that do not resolve are left out.
std::vector<std::pair<std::string, nlohmann::json>> settings_paths_to_json_pointers(const nlohmann::json& config);

}  // namespace plivor::themes
