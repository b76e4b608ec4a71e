// The plugin event broadcast: what the supervisor and every plugin run tell the rest of the
// program about plugins (added, removed, status, UI), and the cache of the UI each tile shows now.
//
// Threads: a PluginEventPublisher and its copies may be used from any thread. Publishing holds
// the cache's lock across the send, so events leave in one order, the cache follows that order,
// and a snapshot taken with a subscription sees every UI change exactly once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/plugins/manifest/manifest.hpp"
#include "core/plugins/rpc/notifications.hpp"
#include "core/runtime/broadcast_channel.hpp"

namespace plivor::plugins {

enum class PluginStatus { starting, running, failed, stopped, deactivated };

// What the windows need to show a newly registered plugin.
struct PluginDescriptor {
  std::string plugin_id;
  std::string name;
  std::vector<PluginTileDef> tiles;
  std::optional<std::string> icon_data_url;
  std::optional<nlohmann::json> settings_schema;

  static PluginDescriptor of(const PluginManifest& manifest);
  // pluginId, name, tiles, iconDataUrl and settingsSchema (absent ones left out).
  nlohmann::ordered_json to_json() const;
};

namespace plugin_event {
struct Added {
  PluginDescriptor descriptor;
};
struct Removed {
  std::string plugin_id;
};
struct Status {
  std::string plugin_id;
  PluginStatus status = PluginStatus::starting;
  std::optional<std::string> error;
};
using Ui = UiEvent;
}  // namespace plugin_event

using PluginEvent = std::variant<plugin_event::Added, plugin_event::Removed, plugin_event::Status, plugin_event::Ui>;
using PluginEventReceiver = runtime::BroadcastChannel<PluginEvent>::Receiver;

inline constexpr std::size_t plugin_event_capacity = 64;
// A listener that falls behind under a render flood lags again and again: each lag warning is
// said once, then at most once this interval with the count since.
inline constexpr std::chrono::minutes plugin_event_lag_report_interval{1};

// One cached UI item as the windows take it over: target is tile, hover or flyout.
struct UiSnapshotItem {
  std::string plugin_id;
  std::string tile_id;
  std::string target;
  std::string html;
  bool operator==(const UiSnapshotItem&) const = default;
};

class PluginEventPublisher {
 public:
  // Publishes nowhere; for runs that nobody watches.
  PluginEventPublisher() = default;
  // A broadcast of 64 events, with no receiver yet, and an empty UI cache.
  static PluginEventPublisher create();

  explicit operator bool() const { return channel_ != nullptr; }

  // Updates the UI cache and sends, never waiting for receivers; nothing happens without any.
  void publish(PluginEvent event) const;
  // A receiver of every event published from now on. Only on a created publisher.
  PluginEventReceiver subscribe() const;
  // The cached UI items, sorted by plugin id, tile id and target (bytes), and a receiver that
  // starts right after them, taken under the cache's lock.
  std::pair<std::vector<UiSnapshotItem>, PluginEventReceiver> subscribe_with_ui_snapshot() const;
  // The same items without a receiver.
  std::vector<UiSnapshotItem> ui_snapshot() const;
  // Each plugin's last published status, sorted by plugin id; a removal drops it. Kept as each
  // status is sent, so a window that reads it after missing the event still learns the status.
  std::vector<plugin_event::Status> status_snapshot() const;

  // What a receiver that fell behind still holds, and the cached UI and statuses, taken under the
  // cache's lock so no event falls between them. `lost` counts the events of further lag notices.
  struct Drained {
    std::vector<PluginEvent> events;
    std::uint64_t lost = 0;
    std::vector<UiSnapshotItem> snapshot;
    std::vector<plugin_event::Status> statuses;
  };
  Drained drain_with_ui_snapshot(PluginEventReceiver& receiver) const;
  // A handle to the UI cache alone, for draining and snapshots: it publishes nothing and does not
  // keep the broadcast open, so its receivers still learn when the last real publisher is gone.
  PluginEventPublisher cache_only() const;

 private:
  struct UiCache;
  std::shared_ptr<runtime::BroadcastChannel<PluginEvent>> channel_;
  std::shared_ptr<UiCache> ui_cache_;
};

}  // namespace plivor::plugins

namespace plivor::json {

// The one table of the status names, lower-case wherever they are read or written.
template <>
struct EnumNames<plugins::PluginStatus> {
  static constexpr std::array<std::pair<plugins::PluginStatus, std::string_view>, 5> values{{
      {plugins::PluginStatus::starting, "starting"},
      {plugins::PluginStatus::running, "running"},
      {plugins::PluginStatus::failed, "failed"},
      {plugins::PluginStatus::stopped, "stopped"},
      {plugins::PluginStatus::deactivated, "deactivated"},
  }};
  static constexpr std::string_view description = "Lifecycle state of a supervised plugin.";
  static constexpr std::array<std::string_view, 5> texts{{
      {},
      {},
      {},
      {},
      "Switched off by the user (`pluginsDeactivated` in the config): no\n"
      "process runs, the installation is untouched, and it stays this way\n"
      "across restarts until the id is removed from that list. Distinct from\n"
      "[`PluginStatus::Stopped`], which is a plugin that WAS running and\n"
      "ended.",
  }};
};

}  // namespace plivor::json
