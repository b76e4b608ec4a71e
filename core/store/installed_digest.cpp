/*
 * Reduces a plugin folder to one SHA-256 over its file names, sizes and contents, which shows
 * whether an installed copy still equals what its receipt recorded. The walk gathers the files,
 * sorting makes their order independent of the disk, and each file is then fed to the hash. A
 * cache in front skips the work while the folder's stamp is unchanged, and
 * digest_installed_plugin() goes through that cache.
 */
#include "core/store/installed_digest.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/files/read_file.hpp"
#include "core/files/tree_stamp.hpp"
#include "core/hash/sha256.hpp"
#include "core/logging/log.hpp"
#include "core/store/receipts.hpp"
#include "core/text/percent.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string>;

struct FoundFile {
  Components key;  // the names as text, which orders the stream
  fs::path path;   // the names as they are on disk
  bool operator<(const FoundFile& other) const { return key < other.key; }
};

std::string failure(const fs::path& path, const std::error_code& error) { return path.string() + ": " + error.message(); }

// Compares whole path components, so /a/bc is not inside /a/b although the text begins the same.
// Both paths must be canonical, or a ".." or a link would mislead it.
bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Collects the relative paths of the files below `dir`; directories are walked, never through
// a link, so the walk cannot loop.
std::expected<void, std::string> collect(const fs::path& real_root, const fs::path& dir,
                                         const Components& prefix, std::vector<FoundFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(failure(dir, ec));
  // A failed increment sets ec and turns the iterator into the end, so the loop just stops. The
  // check after the loop keeps a half-read folder from passing as complete.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = text::decode_utf8_lossy(path.filename().native());
    // Skipped at every depth, folders included, so a change to a dot file or to Python's cache
    // does not alter the digest.
    if (name == "__pycache__" || name.starts_with('.')) continue;
    // Looks at the entry itself rather than at its target, so a link to a folder is not taken for
    // a folder and walked.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(failure(path, ec));
    Components components = prefix;
    components.push_back(name);
    if (fs::is_directory(status)) {
      if (auto walked = collect(real_root, path, components, out); !walked) return walked;
      continue;
    }
    if (fs::is_symlink(status)) {
      // Also fails for a link whose target is gone, which ends the digest with an error.
      const fs::path target = fs::canonical(path, ec);
      if (ec) return std::unexpected(failure(path, ec));
      if (!inside(target, real_root)) return std::unexpected(path.string() + ": a link that leads out of the folder");
      if (fs::is_directory(target, ec)) return std::unexpected(path.string() + ": a link that leads to a folder");
    }
    // A link to a file inside the folder is listed under its own name and read through, so it
    // hashes like a copy of that file.
    out.push_back({std::move(components), path});
  }
  if (ec) return std::unexpected(failure(dir, ec));
  return {};
}

std::string joined(const Components& components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out.push_back('/');
    out += c;
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> digest_plugin_folder(const fs::path& folder) {
  std::error_code ec;
  // Link targets are resolved to canonical paths, so the root they are compared with must be
  // canonical too.
  const fs::path real_root = fs::canonical(folder, ec);
  if (ec) return std::unexpected(failure(folder, ec));
  std::vector<FoundFile> files;
  if (auto walked = collect(real_root, folder, {}, files); !walked) return std::unexpected(walked.error());
  // Component by component, each by its bytes; a prefix sorts first.
  std::sort(files.begin(), files.end());

  hash::Sha256Stream stream;
  for (const auto& file : files) {
    auto bytes = files::read_file(file.path, digest_file_cap);
    if (!bytes) return std::unexpected(bytes.error().what());
    const std::string name = joined(file.key);
    stream.update(name);
    // The length is given because the literal alone would be read as an empty string. File names
    // cannot contain a zero byte, so it marks the end of the name.
    stream.update(std::string_view("\0", 1));
    char length[8];
    std::uint64_t n = bytes->size();
    // Writes the size with the lowest byte first on any machine: 300 becomes 2C 01 and six zero
    // bytes. The fixed eight bytes show where the contents end and the next name begins.
    for (char& b : length) {
      b = static_cast<char>(n & 0xFF);
      n >>= 8;
    }
    stream.update(std::string_view(length, 8));
    stream.update(*bytes);
  }
  return stream.finish_hex();
}

FolderDigestCache::FolderDigestCache(Digest digest, std::size_t capacity)
    : compute_(std::move(digest)), capacity_(capacity) {}

// Keeps the most recently used digests, with the newest at the front of order_. The lock is not
// held while the folder is digested, so two threads may compute the same folder at once; the later
// one replaces the entry.
std::expected<std::string, std::string> FolderDigestCache::digest(const fs::path& folder) {
  // The stamp is taken first: a change while the digest runs moves the stamp away from the one
  // kept, so the next call digests again.
  const auto stamp = files::tree_stamp(folder);
  const std::string key = folder.native();
  if (stamp) {
    std::lock_guard lock(mutex_);
    if (const auto it = kept_.find(key); it != kept_.end() && it->second.stamp == *stamp) {
      // Moves the node to the front without copying it, so the iterator stored in the entry stays
      // valid.
      order_.splice(order_.begin(), order_, it->second.used);
      return it->second.digest;
    }
  }
  auto digest = compute_(folder);
  std::lock_guard lock(mutex_);
  // The old entry goes even if the new digest failed, since its stamp did not match or could not
  // be checked.
  if (const auto it = kept_.find(key); it != kept_.end()) {
    order_.erase(it->second.used);
    kept_.erase(it);
  }
  // Errors and folders without a stamp are not kept. A capacity of 0 must leave here too, or the
  // loop below would call back() on an empty list.
  if (!digest || !stamp || capacity_ == 0) return digest;
  while (kept_.size() >= capacity_) {
    // The key is read from the list, so the map entry has to go before pop_back() destroys it.
    kept_.erase(order_.back());
    order_.pop_back();
  }
  order_.push_front(key);
  kept_.emplace(key, Kept{*stamp, *digest, order_.begin()});
  return digest;
}

// Returns true only when a digest was made and differs from the expected one. A folder that is
// missing or cannot be read gives false, so it counts as unedited.
bool digest_installed_plugin(const fs::path& data_dir, std::string_view plugin_id, std::string_view expected_digest) {
  // Shared by all callers for the life of the program, which is why the cache has its own lock.
  static FolderDigestCache cache;
  auto digest = cache.digest(data_dir / "plugins" / std::string(plugin_id));
  if (!digest) {
    logging::debug(receipts_log_target, "cannot digest the installed plugin folder",
                   {{"plugin_id", plugin_id}, {"error", digest.error()}});
    return false;
  }
  return *digest != expected_digest;
}

}  // namespace plivor::store
