/*
 * Builds the list of known plugins by joining the supervisor's snapshot with store data.
 * list_plugins first gathers facts per plugin id from receipts, the store overview and the
 * installed folders, then renders a fresh snapshot against those facts. The join is by id, so the
 * two snapshots may differ: the second one decides which plugins appear, the facts only add to
 * them. Without a supervisor the list is empty, and without a store no updates are offered.
 */
#include "app/commands/plugin_list.hpp"

#include "app/commands/app_state.hpp"
#include "core/json/codec.hpp"
#include "core/json/value.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/store/installed_digest.hpp"
#include "core/store/client/store_overview.hpp"

namespace plivor::app::commands {

using nlohmann::ordered_json;

namespace {

// Makes the missing case an explicit JSON null, so the key is present in every entry.
ordered_json optional_text(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

std::vector<plugins::PluginSnapshot> snapshot_of(const AppState& state) {
  return state.supervisor ? state.supervisor->known_plugins() : std::vector<plugins::PluginSnapshot>();
}

CommandResult list_plugins(const CallContext& call) {
  auto state = state_arg<AppState>(call, "state");
  if (!state) return std::unexpected(state.error());
  const AppState& s = **state;
  std::map<std::string, PluginStoreInfo> facts;
  {
    // The overview and the receipts live only in this block and are released before the list is
    // rendered; facts holds its own strings.
    const store::StoreOverview view = s.store ? store::build_store_overview(*s.store) : store::StoreOverview{};
    const store::Receipts receipts = store::load_store_receipts(s.data_dir);
    facts = gather_plugin_store_facts(snapshot_of(s), s.base_plugin_ids, receipts, view, s.data_dir);
  }
  // A second snapshot: a plugin that came in between is the user's, one that went is dropped.
  return plugin_list_json(snapshot_of(s), facts);
}

}  // namespace

// Computes the store side of the list for each record of the snapshot. Facts that need a receipt,
// the block and the local edits, keep their defaults without one.
std::map<std::string, PluginStoreInfo> gather_plugin_store_facts(const std::vector<plugins::PluginSnapshot>& snapshot,
                                                                 const std::set<std::string>& base_plugin_ids,
                                                                 const store::Receipts& receipts,
                                                                 const store::StoreOverview& view,
                                                                 const std::filesystem::path& data_dir) {
  std::map<std::string, PluginStoreInfo> out;
  for (const auto& record : snapshot) {
    PluginStoreInfo info;
    const auto receipt = receipts.plugins.find(record.id);
    const bool has_receipt = receipt != receipts.plugins.end();
    // Shipping with the program outranks a receipt: an id in both sets is "base". Only an id in
    // neither is "user".
    info.origin = base_plugin_ids.contains(record.id) ? "base" : has_receipt ? "community" : "user";
    for (const auto& entry : view.entries) {
      if (entry.kind != store::ItemKind::plugin || entry.id != record.id) continue;
      if (entry.update) info.update = entry.update->to_version;
      // Stops even when that entry offers no update, so a later entry with the same id cannot
      // supply one.
      break;  // only the first entry of that id counts
    }
    if (record.manifest) info.version = record.manifest->version;
    if (has_receipt) {
      // Compares the folder on disk with the digest recorded at installation, which is why a
      // plugin without a receipt is never reported as modified.
      info.modified = store::digest_installed_plugin(data_dir, record.id, receipt->second.installed_digest);
      if (receipt->second.blocked) info.blocked = receipt->second.blocked->reason;
    }
    out.insert_or_assign(record.id, std::move(info));
  }
  return out;
}

ordered_json plugin_list_json(const std::vector<plugins::PluginSnapshot>& snapshot,
                              const std::map<std::string, PluginStoreInfo>& facts) {
  // Shared defaults for ids without facts. It is static so that the reference taken in the loop
  // needs no copy, and its origin is "user".
  static const PluginStoreInfo none;
  ordered_json out = ordered_json::array();
  for (const auto& record : snapshot) {
    const auto found = facts.find(record.id);
    const PluginStoreInfo& info = found != facts.end() ? found->second : none;
    const auto& manifest = record.manifest;
    ordered_json entry;
    // ordered_json keeps insertion order and does not sort, so the alphabetical order of the keys
    // depends on the order of these assignments. A new key has to go in at its place.
    entry["blocked"] = optional_text(info.blocked);
    entry["description"] = manifest ? optional_text(manifest->description) : ordered_json();
    entry["error"] = optional_text(record.error);
    entry["iconDataUrl"] = manifest ? optional_text(manifest->icon_data_url) : ordered_json();
    entry["id"] = record.id;
    entry["modified"] = info.modified;
    entry["name"] = manifest ? ordered_json(manifest->name) : ordered_json();
    entry["origin"] = info.origin;
    entry["settingsSchema"] =
        manifest && manifest->settings_schema ? json::to_ordered(*manifest->settings_schema) : ordered_json();
    entry["status"] = json::enum_name(record.status);
    // Without a manifest the tiles are an empty array, while the other manifest members are null,
    // so a reader can loop over tiles unchecked.
    entry["tiles"] = manifest ? json::to_ordered(plugins::tiles_to_json(manifest->tiles)) : ordered_json::array();
    entry["update"] = optional_text(info.update);
    // Comes from the gathered facts, not from this record's manifest, so a plugin that appeared
    // between the two snapshots has null here.
    entry["version"] = optional_text(info.version);
    out.push_back(std::move(entry));
  }
  return out;
}

void bind_plugin_list(Dispatcher& dispatcher) { dispatcher.bind_sync("list_plugins", list_plugins); }

}  // namespace plivor::app::commands
