// One value of the configuration written the one way, for update_config and plivor-dev
// config-set: set_config_value on the live configuration, then the owner's commit (compare,
// validate, save, replace, publish), all under the owner's lock. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/config_store.hpp"

namespace plivor::config {

// The theme settings skipped (already logged), or the error's message: the path's, else the
// validation's ("config contains an invalid value: ", also when the setter found the rule
// broken) or the save's.
std::expected<std::vector<std::string>, std::string> update_config_value(ConfigWatcher& watcher,
                                                                         const std::filesystem::path& data_dir,
                                                                         std::string_view path, nlohmann::json value);

}  // namespace plivor::config
