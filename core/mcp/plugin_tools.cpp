/*
 * Lists the known plugins and reads a plugin's code folder into records a caller can receive as
 * text. The listing joins three sources by plugin id: the supervisor's snapshots, the seed state
 * and the hidden tile keys of the configuration. The reading first settles which folder belongs to
 * the id, then walks it recursively, holding links to the folder's real location, and sorts what
 * it found. The id check, the folder lookup and the path conversion are shared with the other
 * plugin tools.
 */
#include "core/mcp/plugin_tools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "core/config/config_store.hpp"
#include "core/mcp/beneath.hpp"
#include "core/mcp/data_tools.hpp"
#include "core/mcp/plugin_reload.hpp"
#include "core/mcp/plugin_write.hpp"
#include "core/mcp/registrations.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/plugins/supervisor/seed.hpp"
#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"

namespace plivor::mcp {

namespace fs = std::filesystem;

std::expected<void, RpcError> validate_plugin_id(std::string_view id) {
  // Any byte outside the rule's ASCII set, a multi-byte character included, is refused.
  if (plugins::is_valid_plugin_id(id)) return {};
  return std::unexpected(RpcError{
      kInvalidParams, "plugin id " + text::quote_escaped(id) + " must be non-empty and contain only [a-z0-9-]", {}});
}

std::string path_text(const fs::path& path) { return text::repair_utf8(path.native()); }

// Sets content and the binary flag together, so a record never has both text and the flag. Bytes
// that are not valid UTF-8 are dropped rather than repaired, since altered text could be mistaken
// for the file's real content.
void fill_file_content(PluginFileOut& out, std::string bytes) {
  if (text::is_valid_utf8(bytes)) {
    out.content = std::move(bytes);
    out.binary = false;
  } else {
    out.content.reset();
    out.binary = true;
  }
}

std::vector<PluginInfoOut> collect_plugin_infos(const McpServer& server) {
  const auto seed = plugins::load_seed_state(server.data_dir());
  std::vector<std::string> hidden;
  if (server.config()) hidden = server.config()->current_config().plugins_hidden;
  std::vector<plugins::PluginSnapshot> entries;
  // Only the supervisor supplies entries, so without one the list is empty whatever folders exist
  // on disk.
  if (server.supervisor()) entries = server.supervisor()->known_plugins();
  std::vector<PluginInfoOut> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    PluginInfoOut info;
    info.id = entry.id;
    info.status = entry.status;
    info.error = std::move(entry.error);
    // A plugin without a manifest is still listed with its id, status and error; its name, version
    // and tiles keep their defaults.
    if (entry.manifest) {
      info.name = entry.manifest->name;
      info.version = entry.manifest->version;
      info.description = entry.manifest->description;
      info.tiles = entry.manifest->tiles;
      for (const auto& tile : entry.manifest->tiles) {
        // The same form that plugin_set_visible stores, such as "plugin:clock:main". The two must
        // stay equal, or hidden tiles would be listed as visible.
        const std::string key = "plugin:" + entry.id + ":" + tile.id;
        if (std::find(hidden.begin(), hidden.end(), key) != hidden.end()) info.hidden_tiles.push_back(tile.id);
      }
    }
    if (entry.folder) info.dir = path_text(*entry.folder);
    // The path is composed, not looked up, so it is given even when the directory does not exist.
    info.data_dir = path_text(server.data_dir() / "data" / entry.id);
    if (auto it = seed.find(entry.id); it != seed.end()) info.update_available = it->second.update_available.has_value();
    out.push_back(std::move(info));
  }
  return out;
}

PluginListResult plugin_list(const McpServer& server) { return {collect_plugin_infos(server)}; }

namespace {

// Device and inode together identify a folder whatever path led to it; the defaulted comparison
// lets std::set order these pairs.
struct FolderId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FolderId&) const = default;
};

// Walks one folder of a plugin's code folder. Links are followed only when what they lead to
// lies inside the plugin folder, and each folder is entered once, so a loop ends at once.
class PluginWalk {
 public:
  PluginWalk(fs::path root, fs::path canonical_root) : root_(std::move(root)), canonical_(std::move(canonical_root)) {}

  // Appends the files below one folder, given relative to the root and empty for the root itself.
  // The first error ends the whole walk; records already appended stay in out.
  std::error_code walk(const fs::path& relative, std::vector<PluginFileOut>& out) {
    const fs::path folder = relative.empty() ? root_ : root_ / relative;
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
    // A folder seen before counts as done, not as an error. A link "sub/up" that leads back to the
    // root finds the root's pair already in the set and returns at once.
    if (!visited_.insert({st.st_dev, st.st_ino}).second) return {};
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return ec;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return ec;
      const std::string name = it->path().filename().native();
      // Skipped at every depth and before any link or file is examined, so such entries can cause
      // neither output nor an error.
      if (name.starts_with('.') || name == "__pycache__") continue;
      const fs::path child = relative / name;
      const fs::path full = root_ / child;
      if (it->is_symlink(ec)) {
        std::error_code target_ec;
        const fs::path target = fs::canonical(full, target_ec);
        // A link whose target is gone is read as a file below, and that read fails.
        if (!target_ec && !inside(target)) continue;
      }
      struct stat entry{};
      // stat follows links, so a link to a folder inside the plugin is walked under the link's own
      // name. When stat fails, the entry goes on to the file branch and the size query reports the
      // error.
      if (::stat(full.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        if (auto failed = walk(child, out)) return failed;
        continue;
      }
      PluginFileOut file;
      file.path = path_text(child);
      file.size = it->file_size(ec);
      if (ec) return ec;
      // A file of exactly 65536 bytes is still read; one byte more and only its path, size and the
      // truncated mark are given.
      if (file.size > kPluginFileReadLimit) {
        file.truncated = true;
      } else {
        auto bytes = read_beneath(root_, child, kPluginFileReadLimit);
        if (!bytes) {
          if (bytes.error().kind == BeneathError::Kind::escapes) continue;  // swapped for a link out meanwhile
          return bytes.error().error;
        }
        fill_file_content(file, std::move(*bytes));
      }
      out.push_back(std::move(file));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished and this return is what passes the error on.
    return ec;
  }

 private:
  bool inside(const fs::path& target) const {
    // Compares whole path components, not characters: for the root /p/clock, the target
    // /p/clock2/a differs at the second component and is outside, while /p/clock itself is inside.
    auto [r, t] = std::mismatch(canonical_.begin(), canonical_.end(), target.begin(), target.end());
    return r == canonical_.end();
  }

  fs::path root_;
  fs::path canonical_;
  std::set<FolderId> visited_;
};

}  // namespace

std::expected<fs::path, RpcError> installed_plugin_folder(const McpServer& server, const std::string& id) {
  std::optional<fs::path> folder;
  if (server.supervisor()) {
    folder = server.supervisor()->installed_folder(id);
  } else if (std::error_code ec; fs::is_directory(server.data_dir() / "plugins" / id, ec)) {
    folder = server.data_dir() / "plugins" / id;
  }
  if (!folder) {
    return std::unexpected(RpcError{kInvalidParams,
                                    "no plugin " + text::quote_escaped(id) + ": not registered and no folder " +
                                        path_text(server.data_dir() / "plugins" / id) + " exists",
                                    {}});
  }
  return std::move(*folder);
}

std::expected<PluginReadResult, RpcError> plugin_read(const McpServer& server, const PluginIdParams& params) {
  if (auto valid = validate_plugin_id(params.id); !valid) return std::unexpected(valid.error());
  auto found = installed_plugin_folder(server, params.id);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::optional<fs::path> folder = std::move(*found);
  // Must come before the canonical path is taken: that would resolve the link, and the walk would
  // then accept whatever lies at its target as inside.
  if (is_link(*folder)) return std::unexpected(folder_is_link(*folder));
  auto failed = [&](const std::error_code& ec) {
    return std::unexpected(
        RpcError{kInternalError,
                 "cannot read plugin folder " + path_text(*folder) + ": " + plugins::os_error_text(ec), {}});
  };
  std::error_code ec;
  // Link targets are compared in canonical form, so the root needs that form too. Otherwise a link
  // higher up in the data path would make every target look foreign.
  const fs::path canonical = fs::canonical(*folder, ec);
  if (ec) return failed(ec);
  PluginReadResult result;
  result.dir = path_text(*folder);
  PluginWalk walk(*folder, canonical);
  if (auto error = walk.walk({}, result.files)) return failed(error);
  // Directory iteration has no fixed order. Sorting gives repeatable answers, and stability keeps
  // walk order for names that became equal once their invalid bytes were replaced.
  std::stable_sort(result.files.begin(), result.files.end(),
                   [](const PluginFileOut& a, const PluginFileOut& b) { return a.path < b.path; });
  return result;
}

void bind_plugin_tools(ToolBodies& bodies) {
  bodies.bind<"plugin_list">(plugin_list);
  bodies.bind<"plugin_read">(plugin_read);
  bodies.bind<"plugin_write_file">(plugin_write_file);
  bodies.bind<"plugin_reload">(plugin_reload);
  bodies.bind<"plugin_data">(plugin_data);
}

}  // namespace plivor::mcp
