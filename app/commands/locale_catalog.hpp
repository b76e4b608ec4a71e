// The UI catalog of a language: the built-in English or German catalog, else the drop-in
// `locales/<code>.json` of the data folder, else English. Never fails; any thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace plivor::app::commands {

std::map<std::string, std::string> load_locale(const std::filesystem::path& data_dir, std::string_view language);

}  // namespace plivor::app::commands
