/*
 * Joins the listed catalog with what is on disk to give one view of the store. Receipts, known
 * plugins, configuration and the two item folders are read first, without the state lock; then,
 * under it, each listed item becomes an entry. A file or folder together with a receipt makes an
 * item a store install, while one without a receipt belongs to the user. Reasons against an
 * install are gathered per entry, and `installable` is derived from them at the end.
 */
#include "core/store/client/store_overview.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/config/config_store.hpp"
#include "core/files/read_file.hpp"
#include "core/hash/sha256.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/receipts.hpp"
#include "core/store/view_rules.hpp"
#include "core/text/percent.hpp"
#include "core/text/utf8.hpp"
#include "core/themes/theme_document.hpp"

namespace plivor::store {

namespace fs = std::filesystem;

namespace {

inline constexpr std::size_t max_screenshots = 6;
// A store theme file larger than the theme import accepts cannot be the one it wrote.
inline constexpr std::size_t theme_hash_cap = 512 * 1024;

// One folder as found on disk. `version` is set only when the supervisor knows the plugin and has
// its manifest, so it may be empty for a folder that exists.
struct PluginFolder {
  std::optional<std::string> version;
  bool deactivated = false;
  bool modified = false;
};

// The folders under `plugins`, links not followed: a link to a folder is no plugin folder.
std::map<std::string, PluginFolder> read_plugin_folders(const StoreClient& client, const Receipts& receipts,
                                                        const std::vector<plugins::PluginSnapshot>& registry,
                                                        const std::vector<std::string>& deactivated) {
  std::map<std::string, PluginFolder> out;
  std::error_code ec;
  fs::directory_iterator it(client.data_dir / "plugins", ec);
  // A `plugins` folder that is missing or cannot be read gives an empty result, which the overview
  // shows as no plugins installed.
  if (ec) return out;
  // If advancing fails, the iterator becomes the end iterator, so the loop stops and the folders
  // read so far are kept.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code type_error;
    // `is_directory` follows links, so a link to a folder passes it and needs the second test. An
    // entry whose type cannot be read is skipped.
    if (!it->is_directory(type_error) || it->is_symlink(type_error) || type_error) continue;
    const std::string key = text::decode_utf8_lossy(it->path().filename().native());
    PluginFolder folder;
    for (const auto& record : registry) {
      if (record.id == key) {
        if (record.manifest) folder.version = record.manifest->version;
        break;
      }
    }
    for (const auto& id : deactivated) folder.deactivated = folder.deactivated || id == key;
    // Only a folder with a receipt can count as modified, since there is no recorded digest to
    // hold the others against.
    if (const auto receipt = receipts.plugins.find(key); receipt != receipts.plugins.end()) {
      folder.modified = digest_installed_plugin(client.data_dir, key, receipt->second.installed_digest);
    }
    out.emplace(key, std::move(folder));
  }
  return out;
}

// Theme files by stem: names ending ".json" (exactly) after a first character that is no dot.
std::map<std::string, bool> read_theme_files(const StoreClient& client, const Receipts& receipts) {
  std::map<std::string, bool> out;  // stem -> modified
  std::error_code ec;
  const fs::path dir = client.data_dir / "themes";
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const auto dot = name.rfind('.');
    // "dark.json" gives the stem "dark" and "a.b.json" gives "a.b", while ".json", "dark.JSON" and
    // a name without a dot are passed over.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    const std::string stem = name.substr(0, dot);
    // Unlike plugin folder names, a stem that is not valid UTF-8 is skipped and not decoded with
    // replacements, so it appears under no altered name.
    if (!text::is_valid_utf8(stem)) continue;
    bool modified = false;
    if (const auto receipt = receipts.themes.find(stem); receipt != receipts.themes.end()) {
      if (auto bytes = files::read_file(dir / name, theme_hash_cap)) {
        modified = hash::sha256_hex(*bytes) != receipt->second.written_sha256;
      }
    }
    out.emplace(stem, modified);
  }
  return out;
}

std::optional<BlockView> block_view(const std::optional<BlockedState>& blocked) {
  if (!blocked) return std::nullopt;
  return BlockView{blocked->reason, blocked->version};
}

// What the disk scan found, bundled for `build_entry`. It holds references only, so the receipts
// and both maps must outlive it; `build_store_overview` keeps them as locals.
struct Installed {
  const Receipts& receipts;
  const std::map<std::string, PluginFolder>& plugins;
  const std::map<std::string, bool>& themes;
};

// Reads the item from the listing and its installed side from `here`. Several reasons can end up
// in `incompatible` together, because no check returns early. The caller must keep the listing
// from changing meanwhile, which it does by holding the state lock.
StoreEntry build_entry(const StoreClient& client, const Listing& listing, const Entry& listed, const Installed& here) {
  const EntryMeta& meta = listed.meta();
  StoreEntry out;
  out.kind = listed.kind();
  const BlockEntry* block = find_block(listing.blocklist, out.kind, meta.id, meta.version);
  if (const PluginEntry* plugin = listed.plugin()) {
    const auto& os = meta.requires_.os;
    // An unknown host system counts as unsupported, and so does an item that lists no system at
    // all.
    if (!client.host_os || std::find(os.begin(), os.end(), *client.host_os) == os.end())
      out.incompatible.push_back(Incompatibility::os);
    if (!min_version_satisfied(client.app_version, meta.requires_.plivor))
      out.incompatible.push_back(Incompatibility::min_plivor);
    if (client.builtin_plugins.contains(meta.id)) out.incompatible.push_back(Incompatibility::base_plugin);
    const auto receipt = here.receipts.plugins.find(meta.id);
    // A receipt alone does not make a plugin installed; the folder decides, so a leftover receipt
    // is ignored here until a refresh drops it.
    if (const auto folder = here.plugins.find(meta.id); folder != here.plugins.end()) {
      if (receipt != here.receipts.plugins.end()) {
        const PluginReceipt& r = receipt->second;
        out.installed = InstalledView{r.version, r.commit, Origin::store, folder->second.modified,
                                      folder->second.deactivated, block_view(r.blocked)};
        // Plugins are compared by version and source tree id, themes further down by version and
        // source file digest.
        out.update = compute_update_view(r.version, meta.version, r.tree_oid, plugin->source.tree_oid);
      } else {
        // The user's own plugin: the version comes from its manifest or stays empty, the commit is
        // unknown, and the added reason keeps the store from installing over it.
        out.installed = InstalledView{folder->second.version.value_or(""), "", Origin::local, false,
                                      folder->second.deactivated, std::nullopt};
        out.incompatible.push_back(Incompatibility::user_plugin);
      }
    }
    out.runtime = plugin->runtime;
  } else {
    // An entry that is no plugin is taken to be a theme; a third kind would need its own branch
    // here, or this would dereference null.
    const ThemeEntry& theme = *listed.theme();
    if (themes::is_bundled_theme_name(meta.id)) out.incompatible.push_back(Incompatibility::bundled_theme);
    const auto receipt = here.receipts.themes.find(meta.id);
    if (const auto file = here.themes.find(meta.id); file != here.themes.end()) {
      if (receipt != here.receipts.themes.end()) {
        const ThemeReceipt& r = receipt->second;
        out.installed = InstalledView{r.version, r.commit, Origin::store, file->second, false, block_view(r.blocked)};
        out.update = compute_update_view(r.version, meta.version, r.source_sha256, theme.source.sha256);
      } else {
        out.installed = InstalledView{"", "", Origin::local, false, false, std::nullopt};
        // A theme file without a receipt reports the same reason as a user's plugin; there is no
        // separate one for local themes here.
        out.incompatible.push_back(Incompatibility::user_plugin);
      }
    }
  }
  // This is the block on the listed version, while the one inside `installed` comes from the
  // receipt and concerns the copy on disk. Either can be present without the other.
  if (block) {
    out.blocked = BlockView{block->reason, block->version};
    out.incompatible.push_back(Incompatibility::blocked);
  }
  // With no reasons against it, an item that is not installed is installable, an installed one
  // only when an update exists. An installed item with an update that is also blocked stays false,
  // because the block is among the reasons.
  out.installable = out.incompatible.empty() && (!out.installed || out.update);
  out.id = meta.id;
  out.name = meta.name;
  out.version = meta.version;
  out.description = meta.description;
  out.keywords = meta.keywords;
  out.author = meta.author;
  out.repo = RepoView{meta.repo.url,   meta.repo.name_with_owner, meta.repo.license,
                      meta.repo.stars, meta.repo.archived,        meta.repo.pushed_at};
  out.requires_ = meta.requires_;
  out.path = meta.path;
  out.updated_at = meta.updated_at;
  out.commit = listed.commit();
  out.ref = listed.ref();
  if (meta.icon && is_github_image_url(*meta.icon)) out.icon = meta.icon;
  for (const auto& shot : meta.screenshots) {
    // Counts accepted pictures, not listed ones: of nine listed with two refused, seven qualify
    // and the first six are shown.
    if (out.screenshots.size() == max_screenshots) break;
    if (is_github_image_url(shot)) out.screenshots.push_back(shot);
  }
  return out;
}

}  // namespace

// Must be called without the state lock, which it takes itself. It reads files, so coroutines
// reach it through `build_store_overview_async`.
StoreOverview build_store_overview(StoreClient& client) {
  const Receipts receipts = load_store_receipts(client.data_dir);
  // A client without a supervisor or a configuration still gets an overview, with no known plugins
  // and the default settings.
  const std::vector<plugins::PluginSnapshot> registry =
      client.supervisor ? client.supervisor->known_plugins() : std::vector<plugins::PluginSnapshot>();
  const config::PlivorConfig config = client.config ? client.config->current_config() : config::PlivorConfig::defaults();
  const auto plugin_folders = read_plugin_folders(client, receipts, registry, config.plugins_deactivated);
  const auto theme_files = read_theme_files(client, receipts);
  const Installed here{receipts, plugin_folders, theme_files};

  StoreOverview view;
  view.app_version = client.app_version.to_string();
  view.host_os = client.host_os;
  // Taken only after the folder scans and digests are done, so slow file work does not hold up
  // other users of the state. It then stays held to the end, so that entries, catalog state and
  // last error describe the same moment.
  std::lock_guard lock(client.state_mutex);
  const StoreState& state = client.state;
  // Without a listing the entries stay empty, but the state and the last error are still filled
  // in, so the view can tell why.
  if (state.listing) {
    view.entries.reserve(state.listing->items.size());
    for (const Entry& listed : state.listing->items) view.entries.push_back(build_entry(client, *state.listing, listed, here));
    view.generated_at = state.listing->generated_at;
  }
  view.catalog_state = state.catalog_state;
  view.fetched_at = state.fetched_at;
  view.last_error = state.last_error;
  view.pending = state.pending;
  return view;
}

}  // namespace plivor::store
