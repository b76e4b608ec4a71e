// The plugin event forwarder: one task that turns the supervisor's plugin event broadcast into
// what the windows see. Tile, hover and flyout renders are coalesced for at most 100 ms from the
// first of a batch and applied to the store in one hold, and the doorbells `plugin-ui-bar` (which
// carries the bar's new items, `{"items": [...]}`) and `plugin-ui-overlay` ring; after a replay
// the bar's doorbell comes without items and the bar takes them. Every other event goes, one at
// a time in broadcast order, to the lifecycle delivery; after lost events the supervisor's
// current UI is read again and replayed, and each plugin's current status is sent again.
//
// Threads: the task runs on the runtime; deliver_plugin_ui may be called from any task. Locks:
// the surface lifecycle lock, then the store's mutex; the doorbells are emitted under both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/plugin_ui/plugin_ui_store.hpp"
#include "core/plugin_ui/surface_port.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "core/runtime/clock.hpp"

namespace plivor::plugin_ui {

inline constexpr std::string_view plugin_events_target = "plivor::commands::plugin_events";
inline constexpr std::string_view notifications_target = "plivor::surfaces::notifications";
inline constexpr std::string_view events_lost_target = "plivor_core::plugins::events";
inline constexpr auto batch_window = std::chrono::milliseconds(100);

// The memory probe's accounting of one delivery's tile, hover and flyout items; true when one of
// them was counted as suppressed (its doorbells are then withheld).
using DeliveryProbe = std::function<bool(std::span<const plugins::UiEvent* const> items)>;

struct PluginUiDelivery {
  std::shared_ptr<SurfacePort> surfaces;
  std::shared_ptr<PluginUiCache> store;
  std::function<bool()> popups_enabled;  // the current configuration's popups.enabled
  DeliveryProbe probe;                   // none: no memory probe
  runtime::Clock* clock = &runtime::system_clock();
};

// Applies the events to the store and rings the doorbells. Never fails; problems are logged.
void deliver_plugin_ui(const PluginUiDelivery& delivery, std::span<const plugins::PluginEvent> events);

// An added, removed or status event, or a popup render: the store follows it, then the windows
// are told. Never fails; problems are logged.
boost::asio::awaitable<void> deliver_plugin_lifecycle_event(const PluginUiDelivery& delivery, plugins::PluginEvent event);

// The task body; ends when the broadcast closes. `hub` is the publisher the receiver came from
// (its cache_only() form, so the task does not keep the broadcast open itself).
boost::asio::awaitable<void> forward_plugin_events(PluginUiDelivery delivery, plugins::PluginEventReceiver receiver,
                                                   plugins::PluginEventPublisher hub);

// `surface-flyout` with the tile's stored hover and flyout HTML as `content`, recorded as the
// overlay's for that generation once emitted; the caller holds the surface lock and the store's
// mutex. The error is "failed to deliver the flyout request" caused by `why` and the emit's error.
std::optional<std::string> send_flyout_with_content(SurfacePort& surfaces, PluginUiState& store, const OpenFlyout& flyout,
                                                    std::string_view why);
// The surfaces' sender of an opened flyout: the same under both locks, taken here, when the open
// flyout still equals `flyout` (nothing is sent for a stale one). Never call it under the lock.
Outcome deliver_flyout_request(const PluginUiDelivery& delivery, const OpenFlyout& flyout);

// The window payloads of the registry events.
nlohmann::json plugin_added_payload(const plugins::PluginDescriptor& plugin);
nlohmann::json plugin_status_payload(const plugins::plugin_event::Status& status);
// The `plugin-ui` item of a popup render; `ttlMs` only when the plugin gave one.
nlohmann::json popup_item(const plugins::UiEvent& ui);

}  // namespace plivor::plugin_ui
