// The pieces of start-up and setup that decide from plain inputs: where the data lives, the one
// switch, where uv and the built-in resources are, the store endpoint and the settings title.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/i18n/locale.hpp"
#include "plivor/store_settings.hpp"

namespace plivor::app::lifecycle {

// HOME when set and not empty, else the account's home; joined with ".plivor". Error: "could
// not determine home directory".
std::expected<std::filesystem::path, std::string> data_folder(const char* home_env, const char* account_home);
// The account's home directory from the user database, or nullptr.
const char* account_home();

// True when an argument (the program path included) is exactly "--provision".
bool has_provision_switch(std::span<char* const> args);

// The folder of the running executable, where the build lays out plugins/, sdk/python and
// tools/uv; none with a warning for each lookup it breaks.
std::optional<std::filesystem::path> resource_folder();
// PLIVOR_UV; else tools/uv in the resource folder; else uv beside the executable; else none.
std::optional<std::filesystem::path> locate_uv(const std::optional<std::filesystem::path>& resource_dir);

// PLIVOR_SDK_PATH as it is; else <resources>/sdk/python when it is a folder; else none.
std::optional<std::filesystem::path> sdk_folder(const char* sdk_env, const std::optional<std::filesystem::path>& resource_dir);
// The names of the folders (not links) in `dir`, in byte order; empty when it cannot be listed.
std::set<std::string> builtin_plugin_ids(const std::filesystem::path& dir);

struct StoreEndpoint {
  std::string url;   // https, ending in "/", no query, no fragment
  std::string host;
};
inline constexpr std::string_view builtin_store_endpoint = plivor::store_default_endpoint;
// From PLIVOR_STORE_ENDPOINT (nullptr: unset; blank or not UTF-8: the built-in endpoint).
std::expected<StoreEndpoint, std::string> store_endpoint(const char* env);

// `settings.title` (else "Settings"), " – " and "plivor".
std::string settings_title(const i18n::LocaleCatalog& catalog);

}  // namespace plivor::app::lifecycle
