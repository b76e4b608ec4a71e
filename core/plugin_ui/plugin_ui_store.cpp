/*
 * Keeps the last HTML of each stored surface in an ordered map and works out what the bar and the
 * overlay have still to be handed. Events and replays change entries and clear their flags; the
 * select and snapshot methods build items and set them. The overlay takes items only for the
 * flyout generation last committed: collect_flyout_content reads the HTML, the caller sends it,
 * then commit_flyout_delivery records the generation. Nothing here locks, so callers come through
 * PluginUiCache::with.
 */
#include "core/plugin_ui/plugin_ui_store.hpp"

#include <algorithm>

namespace plivor::plugin_ui {

using nlohmann::json;

namespace {

constexpr std::string_view tile_key_prefix = "plugin:";

// Hover HTML is owed to both windows, which is why an entry has two flags.
bool bar_target(std::string_view target) { return target == "tile" || target == "hover"; }
bool overlay_target(std::string_view target) { return target == "hover" || target == "flyout"; }

// `f` gets an iterator and returns the one to go on from, so it may erase the entry it was given.
template <class F>
void for_plugin(std::map<PluginUiKey, PluginUiEntry>& entries, const std::string& plugin_id, F f) {
  // Empty texts sort first, so this finds the plugin's first entry; key order keeps its others
  // right behind.
  auto it = entries.lower_bound(PluginUiKey{plugin_id, {}, {}});
  while (it != entries.end() && it->first.plugin_id == plugin_id) it = f(it);
}

}  // namespace

json flyout_request_json(const OpenFlyout& flyout) {
  json out = json::object();
  out["generation"] = flyout.generation;
  out["tileId"] = flyout.tile_id;
  out["mode"] = flyout.mode;
  out["preserveContent"] = flyout.preserve_content;
  return out;
}

// In "plugin:clock:a:b" the plugin id is `clock` and the tile id `a:b`; a plugin id that holds a
// colon never matches.
bool parse_plugin_tile_key(const PluginUiKey& key, std::string_view text) {
  if (text.size() < tile_key_prefix.size() || !text.starts_with(tile_key_prefix)) return false;
  const std::string_view rest = text.substr(tile_key_prefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  return rest.substr(0, colon) == key.plugin_id && rest.substr(colon + 1) == key.tile_id;
}

bool is_stored_target(std::string_view target) {
  return target == "tile" || target == "hover" || target == "flyout";
}

json plugin_ui_item(const PluginUiKey& key, const PluginUiEntry& entry, std::optional<std::uint64_t> generation) {
  json out = json::object();
  out["pluginId"] = key.plugin_id;
  out["tileId"] = key.tile_id;
  out["target"] = key.target;
  out["html"] = entry.html;
  if (generation) out["generation"] = *generation;
  return out;
}

void PluginUiState::apply_event(const plugins::PluginEvent& event) {
  if (const auto* added = std::get_if<plugins::plugin_event::Added>(&event)) {
    const auto& tiles = added->descriptor.tiles;
    // A plugin added again has its kept tiles handed out afresh; entries of tiles it no longer
    // declares are erased.
    for_plugin(entries_, added->descriptor.plugin_id, [&](auto it) {
      it->second.bar_delivered = false;
      it->second.overlay_delivered = false;
      const bool declared =
          std::any_of(tiles.begin(), tiles.end(), [&](const auto& tile) { return tile.id == it->first.tile_id; });
      return declared ? std::next(it) : entries_.erase(it);
    });
  } else if (const auto* removed = std::get_if<plugins::plugin_event::Removed>(&event)) {
    for_plugin(entries_, removed->plugin_id, [&](auto it) { return entries_.erase(it); });
  } else if (const auto* ui = std::get_if<plugins::plugin_event::Ui>(&event)) {
    if (!is_stored_target(ui->target)) return;
    auto [it, inserted] = entries_.try_emplace(PluginUiKey{ui->plugin_id, ui->tile_id, ui->target});
    // The same HTML again leaves the flags as they are, so a repeated render is not handed out
    // twice.
    if (!inserted && it->second.html == ui->html) return;
    it->second = PluginUiEntry{ui->html, false, false};
  }
}

bool PluginUiState::has_pending_bar_item() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const auto& e) { return bar_target(e.first.target) && !e.second.bar_delivered; });
}

bool PluginUiState::has_pending_flyout_item(const std::optional<OpenFlyout>& flyout) const {
  // Until commit_flyout_delivery has run for this generation, nothing counts as pending.
  if (!flyout || flyout_generation_ != flyout->generation) return false;
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
    return !e.second.overlay_delivered && overlay_target(e.first.target) && parse_plugin_tile_key(e.first, flyout->tile_id);
  });
}

std::vector<json> PluginUiState::select_plugin_ui_items(UiWindow window, const std::optional<OpenFlyout>& flyout) {
  std::vector<json> out;
  if (window == UiWindow::bar) {
    // One number for the whole hand-out, counted even when no entry is pending: two items may both
    // carry 5, and the next call's carry 6.
    const std::uint64_t seq = ++bar_handouts_;
    for (auto& [key, entry] : entries_) {
      if (!bar_target(key.target) || entry.bar_delivered) continue;
      out.push_back(plugin_ui_item(key, entry));
      out.back()["seq"] = seq;
      entry.bar_delivered = true;
    }
  } else if (window == UiWindow::overlay && flyout && flyout_generation_ == flyout->generation) {
    for (auto& [key, entry] : entries_) {
      if (!overlay_target(key.target) || entry.overlay_delivered || !parse_plugin_tile_key(key, flyout->tile_id)) continue;
      out.push_back(plugin_ui_item(key, entry, flyout->generation));
      entry.overlay_delivered = true;
    }
  }
  return out;
}

// Takes every bar entry whatever its flag, then sets it, so a following select repeats none of
// them.
std::vector<json> PluginUiState::take_bar_snapshot() {
  std::vector<json> out;
  const std::uint64_t seq = ++bar_handouts_;
  for (auto& [key, entry] : entries_) {
    if (!bar_target(key.target)) continue;
    out.push_back(plugin_ui_item(key, entry));
    out.back()["seq"] = seq;
    entry.bar_delivered = true;
  }
  return out;
}

void PluginUiState::replace_persistent(const std::vector<plugins::UiSnapshotItem>& snapshot) {
  entries_.clear();
  // The overlay takes nothing until the next commit. `bar_handouts_` is kept, so `seq` goes on
  // rising across a replay.
  flyout_generation_.reset();
  for (const auto& item : snapshot) {
    if (!is_stored_target(item.target)) continue;
    entries_[PluginUiKey{item.plugin_id, item.tile_id, item.target}] = PluginUiEntry{item.html, false, false};
  }
}

// Clears the overlay flag of other tiles' entries too. A field stays unset when nothing is stored,
// which differs from stored empty HTML.
FlyoutContent PluginUiState::collect_flyout_content(std::string_view tile_key) {
  FlyoutContent out;
  for (auto& [key, entry] : entries_) {
    entry.overlay_delivered = false;
    if (!parse_plugin_tile_key(key, tile_key)) continue;
    if (key.target == "hover") out.hover = entry.html;
    else if (key.target == "flyout") out.flyout = entry.html;
  }
  return out;
}

// Marks the tile's entries by key, not by content, so the store must not change after
// collect_flyout_content: newer HTML would count as delivered though it was never sent.
void PluginUiState::commit_flyout_delivery(std::string_view tile_key, std::uint64_t generation) {
  flyout_generation_ = generation;
  for (auto& [key, entry] : entries_)
    entry.overlay_delivered = overlay_target(key.target) && parse_plugin_tile_key(key, tile_key);
}

void PluginUiState::mark_all_undelivered() {
  for (auto& [key, entry] : entries_) entry.bar_delivered = entry.overlay_delivered = false;
}

void PluginUiState::clear_bar_delivered() {
  for (auto& [key, entry] : entries_) entry.bar_delivered = false;
}

}  // namespace plivor::plugin_ui
