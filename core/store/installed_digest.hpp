// The digest of a plugin folder that a store receipt records as `installedDigest`, and the test
// whether an installed store plugin was edited since. The digest is a SHA-256 over the folder's
// files in component-wise path order; dot entries and `__pycache__` take no part. Blocking file
// work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace plivor::store {

// A single file larger than this fails the digest rather than being read.
inline constexpr std::uint64_t digest_file_cap = 50ull * 1024 * 1024;

// 64 lower-case hexadecimal digits, or the first failure: "<path>: <reason>". A link is read
// through when it leads to a file inside the folder; one that leads out of it or to a folder
// fails.
std::expected<std::string, std::string> digest_plugin_folder(const std::filesystem::path& folder);

// True when the digest of `plugins/<id>` under the data folder differs from `expected_digest`;
// a folder that cannot be digested counts as unedited (logged at debug).
bool digest_installed_plugin(const std::filesystem::path& data_dir, std::string_view plugin_id,
                             std::string_view expected_digest);

}  // namespace plivor::store
