/*
 * Sends plugin events to a broadcast channel and keeps beside it a cache of the latest tile UI and
 * status per plugin. Copies of a publisher share both, and the cache's one mutex covers updates,
 * sends and snapshots alike. publish changes the cache first and then sends, so a listener can
 * combine a snapshot with its receiver. A publisher without a channel publishes nothing, though
 * one made by cache_only still reads and drains.
 */
#include "core/plugins/runtime/plugin_events.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <tuple>

namespace plivor::plugins {

PluginDescriptor PluginDescriptor::of(const PluginManifest& manifest) {
  return {manifest.id, manifest.name, manifest.tiles, manifest.icon_data_url, manifest.settings_schema};
}

nlohmann::ordered_json PluginDescriptor::to_json() const {
  nlohmann::ordered_json out;
  out["pluginId"] = plugin_id;
  out["name"] = name;
  out["tiles"] = tiles_to_json(tiles);
  if (icon_data_url) out["iconDataUrl"] = *icon_data_url;
  if (settings_schema) out["settingsSchema"] = *settings_schema;
  return out;
}

// (plugin id, tile id, target) -> (html, milliseconds since the epoch when it was published), and
// plugin id -> its last status. Ordered by bytes, so a snapshot comes out sorted.
struct PluginEventPublisher::UiCache {
  struct Item {
    std::string html;
    std::uint64_t published_ms = 0;
  };
  std::mutex mutex;
  std::map<std::tuple<std::string, std::string, std::string>, Item> items;
  std::map<std::string, plugin_event::Status> statuses;
};

namespace {

std::uint64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Walks one plugin's entries and drops those whose tile id keep rejects. The empty string sorts
// before all others, so lower_bound lands on the plugin's first key, and the walk ends at the
// first key of another id. This relies on the plugin id being the first part of the key.
template <class Items, class Keep>
void erase_plugin_items(Items& items, const std::string& plugin_id, Keep keep) {
  auto it = items.lower_bound({plugin_id, std::string(), std::string()});
  while (it != items.end() && std::get<0>(it->first) == plugin_id) {
    if (keep(std::get<1>(it->first))) ++it;
    else it = items.erase(it);
  }
}

std::vector<plugin_event::Status> collect_statuses(const std::map<std::string, plugin_event::Status>& statuses) {
  std::vector<plugin_event::Status> out;
  out.reserve(statuses.size());
  for (const auto& [id, status] : statuses) out.push_back(status);
  return out;
}

template <class Items>
std::vector<UiSnapshotItem> collect_plugin_ui_snapshot(const Items& items) {
  std::vector<UiSnapshotItem> out;
  out.reserve(items.size());
  for (const auto& [key, item] : items) out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), item.html});
  return out;
}

}  // namespace

PluginEventPublisher PluginEventPublisher::create() {
  PluginEventPublisher publisher;
  publisher.channel_ = std::make_shared<runtime::BroadcastChannel<PluginEvent>>(plugin_event_capacity);
  publisher.ui_cache_ = std::make_shared<UiCache>();
  return publisher;
}

void PluginEventPublisher::publish(PluginEvent event) const {
  // Covers the default and the cache_only publisher, and must come before the lock: a default one
  // has no cache to lock.
  if (!channel_) return;
  std::lock_guard lock(ui_cache_->mutex);
  auto& items = ui_cache_->items;
  const std::uint64_t now_ms = wall_clock_ms();
  // A plugin added again keeps the cached UI of tiles it still declares; if it now lists only tile
  // a, the entries of its former tile b go.
  if (auto* added = std::get_if<plugin_event::Added>(&event)) {
    const auto& tiles = added->descriptor.tiles;
    erase_plugin_items(items, added->descriptor.plugin_id, [&](const std::string& tile_id) {
      for (const auto& tile : tiles)
        if (tile.id == tile_id) return true;
      return false;
    });
  } else if (auto* removed = std::get_if<plugin_event::Removed>(&event)) {
    erase_plugin_items(items, removed->plugin_id, [](const std::string&) { return false; });
    ui_cache_->statuses.erase(removed->plugin_id);
  } else if (auto* status = std::get_if<plugin_event::Status>(&event)) {
    ui_cache_->statuses.insert_or_assign(status->plugin_id, *status);
  } else if (auto* ui = std::get_if<plugin_event::Ui>(&event); ui && ui->target != "popup") {
    // Popup content is sent but not cached, so no snapshot brings it back. Newer html for the same
    // plugin, tile and target replaces the older one.
    auto& item = items[{ui->plugin_id, ui->tile_id, ui->target}];
    item.html = ui->html;
    item.published_ms = now_ms;
  }
  channel_->send(event);
}

PluginEventReceiver PluginEventPublisher::subscribe() const { return channel_->subscribe(); }

std::pair<std::vector<UiSnapshotItem>, PluginEventReceiver> PluginEventPublisher::subscribe_with_ui_snapshot() const {
  std::lock_guard lock(ui_cache_->mutex);
  auto receiver = channel_->subscribe();
  return {collect_plugin_ui_snapshot(ui_cache_->items), std::move(receiver)};
}

PluginEventPublisher PluginEventPublisher::cache_only() const {
  PluginEventPublisher out;
  out.ui_cache_ = ui_cache_;
  return out;
}

PluginEventPublisher::Drained PluginEventPublisher::drain_with_ui_snapshot(PluginEventReceiver& receiver) const {
  Drained out;
  std::lock_guard lock(ui_cache_->mutex);
  for (;;) {
    auto next = receiver.try_recv();
    if (next) {
      out.events.push_back(std::move(*next));
      continue;
    }
    // A lag notice only counts events already lost, and reading goes on after it; any other error
    // ends the loop.
    const auto* lag = std::get_if<runtime::Lagged>(&next.error());
    if (!lag) break;
    // Adds up to the largest 64-bit value and stays there instead of wrapping to a small count.
    out.lost = lag->missed > UINT64_MAX - out.lost ? UINT64_MAX : out.lost + lag->missed;
  }
  out.snapshot = collect_plugin_ui_snapshot(ui_cache_->items);
  out.statuses = collect_statuses(ui_cache_->statuses);
  return out;
}

std::vector<UiSnapshotItem> PluginEventPublisher::ui_snapshot() const {
  if (!ui_cache_) return {};
  std::lock_guard lock(ui_cache_->mutex);
  return collect_plugin_ui_snapshot(ui_cache_->items);
}

std::vector<plugin_event::Status> PluginEventPublisher::status_snapshot() const {
  if (!ui_cache_) return {};
  std::lock_guard lock(ui_cache_->mutex);
  return collect_statuses(ui_cache_->statuses);
}

}  // namespace plivor::plugins
