// The digest of a plugin folder that a store receipt records as `installedDigest`, and the test
// whether an installed store plugin was edited since. The digest is a SHA-256 over the folder's
// files in component-wise path order; dot entries and `__pycache__` take no part. Blocking file
// work; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plivor::store {

// A single file larger than this fails the digest rather than being read.
inline constexpr std::uint64_t digest_file_cap = 50ull * 1024 * 1024;

// 64 lower-case hexadecimal digits, or the first failure: "<path>: <reason>". A link is read
// through when it leads to a file inside the folder; one that leads out of it or to a folder
// fails.
std::expected<std::string, std::string> digest_plugin_folder(const std::filesystem::path& folder);

// Folder digests kept while the folder's tree stamp stays the same, so a view that asks for every
// store plugin's digest again and again reads each folder once until it changes. The most
// recently used `capacity` folders are kept. Any thread.
class FolderDigestCache {
 public:
  using Digest = std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>;
  explicit FolderDigestCache(Digest digest = &digest_plugin_folder, std::size_t capacity = 256);

  std::expected<std::string, std::string> digest(const std::filesystem::path& folder);

 private:
  struct Kept {
    std::string stamp;
    std::string digest;
    std::list<std::string>::iterator used;
  };
  Digest compute_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
  std::list<std::string> order_;  // most recently used first
};

// True when the digest of `plugins/<id>` under the data folder differs from `expected_digest`;
// a folder that cannot be digested counts as unedited (logged at debug). Through one cache of
// the process.
bool digest_installed_plugin(const std::filesystem::path& data_dir, std::string_view plugin_id,
                             std::string_view expected_digest);

}  // namespace plivor::store
