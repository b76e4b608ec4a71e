// Whether a store-installed plugin's folder was changed since its install. The folder digest is
// not computed yet: every folder counts as unchanged.
#pragma once

#include <filesystem>
#include <string_view>

namespace plivor::store {

// True when the digest of `plugins/<id>` under the data folder differs from `expected_digest`.
// Any thread.
bool digest_installed_plugin(const std::filesystem::path& data_dir, std::string_view plugin_id,
                             std::string_view expected_digest);

}  // namespace plivor::store
