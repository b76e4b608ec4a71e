/*
 * Carries plugin events from a receiver to the windows, with the surface port as the way out and
 * the plugin UI store as the memory of what is still undelivered. UI events that are not popups
 * are gathered for a short window and delivered as one batch, while lifecycle events and popups go
 * out singly, after any batch gathered before them. Store changes tied to a delivery are made
 * under the surface lock, taken before the store, so the open flyout cannot change between the
 * choice of content and the emit. When the receiver reports a lag, the queue is drained and the
 * store is rebuilt from a snapshot before normal forwarding resumes.
 */
#include "core/plugin_ui/plugin_event_forwarder.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/logging/counted_notice.hpp"
#include "core/logging/log.hpp"

namespace plivor::plugin_ui {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using plugins::PluginEvent;

namespace {

// Popups are left out because each is a one-time message shown by its own path; other UI events
// may be merged, since the store keeps their content.
bool batchable(const PluginEvent& event) {
  const auto* ui = std::get_if<plugins::plugin_event::Ui>(&event);
  return ui && ui->target != "popup";
}

// The generation is part of the comparison, so a flyout reopened for the same tile does not pass
// for the earlier request.
bool same_flyout(const OpenFlyout& a, const OpenFlyout& b) {
  return a.tile_id == b.tile_id && a.generation == b.generation && a.mode == b.mode &&
         a.preserve_content == b.preserve_content;
}

// Puts the widest context first: "a", "b" and "c" give "a: b: c".
std::string chain(std::string_view outer, std::string_view middle, const std::string& cause) {
  std::string out(outer);
  out.append(": ").append(middle).append(": ").append(cause);
  return out;
}

}  // namespace

// Must run under the surface lock and inside the store's `with`, as both callers do. Returns
// nothing on success, else the chained error text.
std::optional<std::string> send_flyout_with_content(SurfacePort& surfaces, PluginUiState& store, const OpenFlyout& flyout,
                                                    std::string_view why) {
  json payload = flyout_request_json(flyout);
  const FlyoutContent content = store.collect_flyout_content(flyout.tile_id);
  // Both keys are present in the payload; a part without content is sent as null.
  payload["content"] = json{{"flyout", content.flyout ? json(*content.flyout) : json()},
                            {"hover", content.hover ? json(*content.hover) : json()}};
  if (auto emitted = surfaces.emit("surface-flyout", payload); !emitted)
    return chain("failed to deliver the flyout request", why, emitted.error());
  // Committed only after the emit succeeded, so a failed request does not mark its content as
  // delivered.
  store.commit_flyout_delivery(flyout.tile_id, flyout.generation);
  return std::nullopt;
}

// A stale request counts as success: the lambda returns without setting an error. An error
// therefore means that the lock or the emit failed.
Outcome deliver_flyout_request(const PluginUiDelivery& d, const OpenFlyout& flyout) {
  std::optional<std::string> error;
  auto locked = d.surfaces->with_surface_lock([&](const std::optional<OpenFlyout>& open) {
    // A request copied before the lock may have been closed or superseded since: send nothing.
    if (!open || !same_flyout(*open, flyout)) return;
    d.store->with([&](PluginUiState& store) { error = send_flyout_with_content(*d.surfaces, store, flyout, "failed to emit flyout UI"); });
  });
  if (!locked) return locked;
  if (error) return std::unexpected(std::move(*error));
  return {};
}

namespace {

// Replays the snapshot into the store and to the windows; the error text of the first failure.
std::optional<std::string> replay(const PluginUiDelivery& d, const std::vector<plugins::UiSnapshotItem>& snapshot) {
  std::optional<std::string> error;
  auto locked = d.surfaces->with_surface_lock([&](const std::optional<OpenFlyout>& flyout) {
    d.store->with([&](PluginUiState& store) {
      store.replace_persistent(snapshot);
      // Forgetting what the bar was given makes the restored items pending again, which the check
      // below depends on.
      store.clear_bar_delivered();
      if (store.has_pending_bar_item()) {
        // The signal has an empty payload and selects nothing from the store, unlike the one in
        // deliver_plugin_ui. If it fails, the flyout is not attempted.
        if (auto emitted = d.surfaces->emit("plugin-ui-bar", json::object()); !emitted) {
          error = chain("failed to signal pending plugin HTML to the bar", "failed to replay plugin UI", emitted.error());
          return;
        }
      }
      if (flyout) error = send_flyout_with_content(*d.surfaces, store, *flyout, "failed to replay plugin UI");
    });
  });
  if (!locked) error = locked.error();
  return error;
}

// The lag warnings of one listener, each said once and then counted.
struct LagNotices {
  logging::CountedNotice lags{plugins::plugin_event_lag_report_interval};
  logging::CountedNotice losses{plugins::plugin_event_lag_report_interval};
};

// The order matters: drained lifecycle events and popups first, then the snapshot, then the
// current statuses. With a bar update, an added plugin and a popup drained, the last two are
// delivered one by one and the bar update arrives through the snapshot.
asio::awaitable<void> recover_from_lag(const PluginUiDelivery& d, plugins::PluginEventReceiver& receiver,
                                       const plugins::PluginEventPublisher& hub, std::uint64_t skipped, LagNotices& notices) {
  logging::warn_counted(notices.lags, plugin_events_target, "plugin event listener lagged", "skipped", skipped);
  auto drained = hub.drain_with_ui_snapshot(receiver);
  if (drained.lost > 0)
    logging::warn_counted(notices.losses, events_lost_target, "plugin events were lost before UI resynchronization", "skipped",
                          drained.lost);
  for (auto& event : drained.events) {
    if (batchable(event)) continue;  // the snapshot holds it
    co_await deliver_plugin_lifecycle_event(d, std::move(event));
  }
  if (auto error = replay(d, drained.snapshot))
    logging::error(plugin_events_target, "failed to restore plugin UI after event lag; reload the affected window if it stays stale",
                   {{"error", *error}});
  // A skipped status (a plugin given up, say) has no later event to bring it: each plugin's
  // current one is said again.
  for (auto& status : drained.statuses) co_await deliver_plugin_lifecycle_event(d, std::move(status));
}

// Ends in one of three ways: the popup is dropped with a log entry, held until the page is ready,
// or emitted to a ready page. An unset popups_enabled counts as enabled.
asio::awaitable<void> present_popup(const PluginUiDelivery& d, const plugins::UiEvent& ui) {
  if (d.popups_enabled && !d.popups_enabled()) co_return;
  json item = popup_item(ui);
  auto failed = [&](const std::string& error) {
    logging::error(notifications_target, "failed to present plugin popup",
                   {{"error", error}, {"plugin_id", ui.plugin_id}, {"tile_id", ui.tile_id}});
  };
  // Asked before ensure_notifications, which may create the window; afterwards the answer could no
  // longer tell an old window from a new one.
  auto existed = d.surfaces->notifications_exists();
  if (!existed) co_return failed(existed.error());
  auto ensured = co_await d.surfaces->ensure_notifications();
  if (!ensured) co_return failed(ensured.error());
  // Readiness and the hold in one hold of the lock, so a page that reports ready meanwhile
  // cannot strand the popup.
  auto held = d.surfaces->hold_popup_unless_ready(item);
  if (!held) co_return failed(held.error());
  // A held popup is not emitted here, otherwise it could be shown twice.
  if (held->held) {
    if (held->evicted) {
      const json& evicted = *held->evicted;
      // The checks come before the access because a const json must not be indexed with a missing
      // key, and get_ref throws when the value is not a string.
      if (evicted.is_object() && evicted.contains("pluginId") && evicted["pluginId"].is_string())
        logging::warn(notifications_target, "popup startup queue is full; oldest waiting notification discarded",
                      {{"plugin", evicted["pluginId"].get_ref<const std::string&>()}});
      else
        logging::warn(notifications_target, "popup startup queue is full; oldest waiting notification discarded");
    }
    co_return;
  }
  // Only a window that was there beforehand is concealed, and this happens before the new popup is
  // emitted. A failure here drops the popup.
  if (*existed) {
    auto concealed = co_await d.surfaces->conceal_notifications();
    if (!concealed) co_return failed(concealed.error());
  }
  if (auto emitted = d.surfaces->emit("plugin-ui", item); !emitted) failed("failed to deliver plugin popup: " + emitted.error());
}

}  // namespace

// Missing optional values are written as null, so the shell finds the same keys for each plugin.
json plugin_added_payload(const plugins::PluginDescriptor& plugin) {
  json out = json::object();
  out["pluginId"] = plugin.plugin_id;
  out["name"] = plugin.name;
  out["iconDataUrl"] = plugin.icon_data_url ? json(*plugin.icon_data_url) : json();
  out["tiles"] = plugins::tiles_to_json(plugin.tiles);
  out["settingsSchema"] = plugin.settings_schema ? *plugin.settings_schema : json();
  return out;
}

json plugin_status_payload(const plugins::plugin_event::Status& status) {
  json out = json::object();
  out["pluginId"] = status.plugin_id;
  out["status"] = plivor::json::enum_name(status.status);
  out["error"] = status.error ? json(*status.error) : json();
  return out;
}

json popup_item(const plugins::UiEvent& ui) {
  json out = json::object();
  out["pluginId"] = ui.plugin_id;
  out["tileId"] = ui.tile_id;
  out["target"] = "popup";
  out["html"] = ui.html;
  // Without a lifetime the key is left out altogether, not set to null.
  if (ui.ttl_ms) out["ttlMs"] = *ui.ttl_ms;
  return out;
}

// Applies the events to the store in order, then signals at most once per window: three bar
// updates in one batch cause one "plugin-ui-bar". Errors are logged here and not returned.
void deliver_plugin_ui(const PluginUiDelivery& d, std::span<const PluginEvent> events) {
  std::vector<const plugins::UiEvent*> counted;
  for (const auto& event : events)
    if (batchable(event)) counted.push_back(&std::get<plugins::plugin_event::Ui>(event));
  // The probe sees only the batchable events and is not called when there are none. When it
  // answers true, the store is still updated but no window is signalled.
  const bool suppressed = d.probe && !counted.empty() && d.probe(counted);

  std::optional<std::string> error;
  auto locked = d.surfaces->with_surface_lock([&](const std::optional<OpenFlyout>& flyout) {
    d.store->with([&](PluginUiState& store) {
      for (const auto& event : events) store.apply_event(event);
      if (suppressed) return;
      if (store.has_pending_bar_item()) {
        // The doorbell carries what is new: a take would be one more round trip per update.
        json items = store.select_plugin_ui_items(UiWindow::bar, flyout);
        if (auto emitted = d.surfaces->emit("plugin-ui-bar", json{{"items", std::move(items)}}); !emitted) {
          store.clear_bar_delivered();  // handed out again by the next doorbell or take
          error = chain("failed to signal pending plugin HTML to the bar", "failed to emit plugin UI", emitted.error());
          return;
        }
      }
      // The generation is read through `flyout` without another check, so this must be false when
      // no flyout is open. The signal carries the generation alone, not the content.
      if (store.has_pending_flyout_item(flyout)) {
        if (auto emitted = d.surfaces->emit("plugin-ui-overlay", json{{"generation", flyout->generation}}); !emitted)
          error = chain("failed to signal pending plugin HTML to the open flyout", "failed to emit plugin UI",
                        emitted.error());
      }
    });
  });
  if (!locked) error = locked.error();
  if (error)
    logging::error(plugin_events_target, "failed to deliver current plugin UI; reload the affected window if it stays stale",
                   {{"error", *error}});
}

// Takes the event by value so that it lives in the coroutine's frame; present_popup keeps a
// reference into it across its waits.
asio::awaitable<void> deliver_plugin_lifecycle_event(const PluginUiDelivery& d, PluginEvent event) {
  // The store learns of the event before the shell does. For a lifecycle event or popup this call
  // can also signal UI that was still pending.
  deliver_plugin_ui(d, std::span<const PluginEvent>(&event, 1));
  std::string channel;
  json payload;
  if (const auto* added = std::get_if<plugins::plugin_event::Added>(&event)) {
    channel = "plugin-added";
    payload = plugin_added_payload(added->descriptor);
  } else if (const auto* removed = std::get_if<plugins::plugin_event::Removed>(&event)) {
    channel = "plugin-removed";
    payload = json{{"pluginId", removed->plugin_id}};
  } else if (const auto* status = std::get_if<plugins::plugin_event::Status>(&event)) {
    channel = "plugin-status";
    payload = plugin_status_payload(*status);
  } else if (const auto* ui = std::get_if<plugins::plugin_event::Ui>(&event); ui && ui->target == "popup") {
    co_await present_popup(d, *ui);
    co_return;
  } else {
    // Any other UI event is finished once the store and windows have been served above; it has no
    // channel of its own.
    co_return;
  }
  if (auto emitted = d.surfaces->emit(channel, payload); !emitted) {
    // The shell may now be out of step with the store, so the stored content is made due for
    // delivery again.
    d.store->with([](PluginUiState& store) { store.mark_all_undelivered(); });
    logging::error(plugin_events_target,
                   "failed to deliver plugin event to the shell; reload the affected window if its state stays stale",
                   {{"error", emitted.error()}, {"channel", channel}});
  }
}

// The parameters are copies held in the coroutine's frame, which keeps the references passed to
// the helpers valid for the whole loop. Ends when the receiver reports that it is closed.
asio::awaitable<void> forward_plugin_events(PluginUiDelivery d, plugins::PluginEventReceiver receiver,
                                            plugins::PluginEventPublisher hub) {
  using Result = std::expected<PluginEvent, runtime::RecvError>;
  // Holds a result that was received while batching but could not join the batch; the next round
  // uses it before receiving again.
  std::optional<Result> next;
  LagNotices notices;
  for (;;) {
    if (!next) next = co_await receiver.recv();
    Result current = std::move(*next);
    // Moving out of an optional leaves it engaged, so without the reset the next round would reuse
    // the moved-from result.
    next.reset();
    if (!current) {
      if (std::holds_alternative<runtime::Closed>(current.error())) co_return;
      co_await recover_from_lag(d, receiver, hub, std::get<runtime::Lagged>(current.error()).missed, notices);
      continue;
    }
    if (!batchable(*current)) {
      co_await deliver_plugin_lifecycle_event(d, std::move(*current));
      continue;
    }
    // The deadline counts from the batch's first item and never moves, so a steady stream is
    // still delivered every 100 ms.
    std::vector<PluginEvent> batch;
    batch.push_back(std::move(*current));
    // With a first item at 0 ms and others at 40 and 90 ms, all three go out together at 100 ms;
    // one at 120 ms starts a new batch.
    const auto deadline = d.clock->now() + batch_window;
    for (;;) {
      // Whichever finishes first cancels the other; index 1 is the timer, index 0 a received
      // result.
      auto raced = co_await (receiver.recv() || d.clock->sleep_until_unless_cancelled(deadline));
      if (raced.index() == 1) break;
      Result got = std::move(std::get<0>(raced));
      if (got && batchable(*got)) {
        batch.push_back(std::move(*got));
        continue;
      }
      // Lag and closure also land here, so the gathered batch is delivered before recovery starts
      // or the loop ends. For two bar updates followed by a removal, the updates go out first and
      // the removal after them.
      next = std::move(got);  // handled once the batch is out
      break;
    }
    deliver_plugin_ui(d, batch);
  }
}

}  // namespace plivor::plugin_ui
