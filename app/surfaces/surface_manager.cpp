#include "app/surfaces/surface_manager.hpp"

#include <future>
#include <memory>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/surfaces/notifications.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_events.hpp"
#include "app/surfaces/surface_window.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using nlohmann::json;
using platform::fail;

namespace {

using Report = std::expected<std::string, Error>;

// Sends exactly one report: the creation's, or "did not report back" when the task is dropped
// without running.
class OnceReport {
 public:
  explicit OnceReport(std::function<void(Report)> send) : send_(std::move(send)) {}
  ~OnceReport() {
    if (send_) send_(fail("surface creation on the main thread did not report back"));
  }
  OnceReport(const OnceReport&) = delete;
  OnceReport& operator=(const OnceReport&) = delete;
  void send(Report report) {
    if (auto s = std::exchange(send_, nullptr)) s(std::move(report));
  }

 private:
  std::function<void(Report)> send_;
};

bool dispatch_creation(SurfaceManager& manager, SurfaceKind kind, std::optional<SettingsSize> size,
                       std::function<void(Report)> send) {
  auto once = std::make_shared<OnceReport>(std::move(send));
  return manager.framework().post_to_main([&manager, kind, size, once] {
    create_surface_window(manager, kind, size, [once](Report r) { once->send(std::move(r)); });
  });
}

}  // namespace

Error lifecycle_lock_poisoned_error() { return Error("surface lifecycle lock poisoned"); }

boost::asio::awaitable<Result> on_main(SurfaceFramework& framework, std::function<Result()> work,
                                       std::string dispatch_error, std::string dropped_error) {
  if (framework.on_main_thread()) co_return work();
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Result)>;
  auto channel = std::make_shared<Channel>(co_await boost::asio::this_coro::executor, 1);
  struct Slot {
    std::shared_ptr<Channel> channel;
    std::string dropped;
    bool sent = false;
    ~Slot() {
      if (!sent) channel->try_send(boost::system::error_code{}, Result(fail(dropped)));
    }
  };
  auto slot = std::make_shared<Slot>();
  slot->channel = channel;
  slot->dropped = std::move(dropped_error);
  if (!framework.post_to_main([slot, work = std::move(work)] {
        slot->sent = true;
        slot->channel->try_send(boost::system::error_code{}, work());
      }))
    co_return fail(std::move(dispatch_error));
  co_return co_await channel->async_receive(boost::asio::use_awaitable);
}


boost::asio::awaitable<Result> on_main(SurfaceFramework& framework, std::function<Result()> work) {
  std::string dispatch_error = "failed to schedule a window operation on the main thread";
  std::string dropped_error = "a window operation on the main thread was dropped";
  auto running = on_main(framework, std::move(work), std::move(dispatch_error), std::move(dropped_error));
  co_return co_await std::move(running);
}

boost::asio::awaitable<Result> conceal_transient_surface(SurfaceFramework& framework, std::string label) {
  // Named first: g++ 12 frees temporaries of a co_await expression twice.
  std::function<Result()> conceal = [&framework, label] {
    if (auto concealed = framework.conceal(label); !concealed)
      return Result(fail("failed to conceal surface before replacement", concealed.error()));
    return Result{};
  };
  std::string dispatch_error = "failed to schedule transient surface concealment";
  std::string dropped_error = "transient surface concealment callback was dropped";
  auto concealing = on_main(framework, std::move(conceal), std::move(dispatch_error), std::move(dropped_error));
  co_return co_await std::move(concealing);
}

SurfaceManager::SurfaceManager(std::string settings_title, std::optional<std::string> embed_origin,
                               SurfaceFramework& framework, std::function<config::PlivorConfig()> current_config,
                               SurfaceHooks hooks)
    : settings_title_(std::move(settings_title)), embed_origin_(std::move(embed_origin)), framework_(framework),
      current_config_(std::move(current_config)), hooks_(std::move(hooks)) {}

std::expected<std::string, Error> SurfaceManager::create_here(SurfaceKind kind, std::optional<SettingsSize> size) {
  struct Answer {
    bool waiting = true;
    std::optional<Report> report;
  };
  auto answer = std::make_shared<Answer>();
  create_surface_window(*this, kind, size, [this, kind, answer](Report r) {
    if (answer->waiting) {
      answer->report = std::move(r);
      return;
    }
    // The main thread cannot wait for the web engine, which answers through its loop: the
    // window was handed out, and a failed set-up ends it now.
    if (r) return;
    logging::error(surfaces_target, "failed to create the surface", {{"surface", label_of(kind)}, {"error", r.error().full_text()}});
    mark_prepared(kind, false);
    // A notifications window is built anew, with the set-up, by the next delivery.
    if (kind == SurfaceKind::notifications) (void)close_notifications();
    if (hooks_.creation_failed) hooks_.creation_failed(kind, r.error());
  });
  answer->waiting = false;
  if (answer->report) return std::move(*answer->report);
  return std::string(label_of(kind));
}

std::expected<std::string, Error> SurfaceManager::ensure_surface(SurfaceKind kind, std::optional<SettingsSize> size) {
  const std::string label(label_of(kind));
  if (framework_.has_window(label) && is_prepared(kind)) return label;
  if (framework_.on_main_thread()) return create_here(kind, size);
  auto promise = std::make_shared<std::promise<Report>>();
  auto future = promise->get_future();
  if (!dispatch_creation(*this, kind, size, [promise](Report r) { promise->set_value(std::move(r)); }))
    return fail("failed to dispatch surface creation to the main thread", Error("the main loop is not running"));
  return future.get();
}

boost::asio::awaitable<std::expected<std::string, Error>> SurfaceManager::ensure_surface_async(
    SurfaceKind kind, std::optional<SettingsSize> size) {
  const std::string label(label_of(kind));
  if (framework_.has_window(label) && is_prepared(kind)) co_return label;
  if (framework_.on_main_thread()) co_return create_here(kind, size);
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Report)>;
  auto channel = std::make_shared<Channel>(co_await boost::asio::this_coro::executor, 1);
  if (!dispatch_creation(*this, kind, size, [channel](Report r) { channel->try_send(boost::system::error_code{}, std::move(r)); }))
    co_return fail("failed to dispatch surface creation to the main thread", Error("the main loop is not running"));
  co_return co_await channel->async_receive(boost::asio::use_awaitable);
}

bool SurfaceManager::is_prepared(SurfaceKind kind) {
  auto guard = mutex_.lock();
  return guard && prepared_.contains(kind);
}

void SurfaceManager::mark_prepared(SurfaceKind kind, bool prepared) {
  auto guard = mutex_.lock();
  if (!guard) return;
  if (prepared) prepared_.insert(kind);
  else prepared_.erase(kind);
}

std::expected<bool, Error> SurfaceManager::is_surface_ready(SurfaceKind kind) {
  return with_state([kind](SurfaceState& s) { return s.ready_surfaces.contains(kind); });
}

std::expected<std::uint64_t, Error> SurfaceManager::current_overlay_generation() {
  return with_state([](SurfaceState& s) { return s.overlay_generation; });
}

std::expected<bool, Error> SurfaceManager::settings_open() {
  return with_state([](SurfaceState& s) { return s.settings_group.has_value(); });
}

std::expected<MonitorInfo, Error> SurfaceManager::effective_monitor() {
  auto found = with_state([](SurfaceState& s) -> std::expected<MonitorInfo, Error> {
    if (!s.effective_monitor_id) return fail("monitor selection is not initialized");
    for (const auto& m : s.monitors)
      if (m.id == *s.effective_monitor_id) return m;
    return fail("effective monitor is no longer connected");
  });
  if (!found) return std::unexpected(found.error());
  return *found;
}

Result SurfaceManager::commit_monitor_selection(std::vector<MonitorInfo> inventory, const MonitorInfo& chosen) {
  return with_state([&](SurfaceState& s) {
    s.monitors = std::move(inventory);
    s.effective_monitor_id = chosen.id;
    s.effective_work_area = chosen.work_area;
  });
}

std::expected<std::optional<Point>, Error> SurfaceManager::managed_origin(std::string_view label) {
  const auto kind = kind_from_label(label);
  return with_state([kind](SurfaceState& s) -> std::optional<Point> {
    if (kind == SurfaceKind::bar && s.bar_rect) return Point{s.bar_rect->x, s.bar_rect->y};
    if (kind == SurfaceKind::overlay && s.overlay_bounds) return Point{s.overlay_bounds->x, s.overlay_bounds->y};
    return std::nullopt;
  });
}

Result SurfaceManager::close_surface(SurfaceKind kind) {
  if (persistent(kind)) return fail("persistent surface `" + std::string(label_of(kind)) + "` cannot be closed");
  return kind == SurfaceKind::settings ? close_settings() : close_notifications();
}

Result SurfaceManager::close_settings() {
  const std::string label(label_of(SurfaceKind::settings));
  if (framework_.has_window(label)) {
    // Only a window on screen has a geometry worth keeping; an unreadable visibility counts as hidden.
    if (auto visible = framework_.visible(label); visible && *visible) {
      if (Result saved = save_settings_window_geometry(*this); !saved)
        logging::warn(surfaces_target, "settings window geometry was not saved; it opens centered next time",
                      {{"error", saved.error().full_text()}});
    }
    // Settings keeps its window between openings: closing it only hides it.
    if (auto hidden = framework_.hide(label); !hidden) return fail("failed to hide settings surface", hidden.error());
  }
  if (auto cleared = with_state([](SurfaceState& s) { s.settings_group.reset(); }); !cleared) return cleared;
  logging::debug(surfaces_target, "surface hidden", {{"surface", label}});
  if (hooks_.resample_bar_pointer) hooks_.resample_bar_pointer();
  if (!framework_.has_window(label_of(SurfaceKind::bar))) return {};
  return framework_.emit_to(label_of(SurfaceKind::bar), "settings-open-changed", json(false));
}

Result SurfaceManager::close_notifications() {
  const std::string label(label_of(SurfaceKind::notifications));
  // Readiness and the held deliveries go in one hold: a popup arriving between two holds would
  // be held for a window that is gone.
  auto cleared = with_state([](SurfaceState& s) {
    s.ready_surfaces.erase(SurfaceKind::notifications);
    s.notification_measure.reset();
    s.pending_popups.clear();
    s.pending_notice.reset();
  });
  if (!cleared) return cleared;
  mark_prepared(SurfaceKind::notifications, false);
  if (framework_.has_window(label)) {
    if (auto destroyed = framework_.destroy(label); !destroyed)
      return fail("failed to destroy `notifications` surface", destroyed.error());
  }
  logging::info(surfaces_target, "surface closed", {{"surface", label}});
  return {};
}

Result SurfaceManager::surface_ready(std::string_view label) {
  const auto kind = kind_from_label(label);
  if (!kind) return fail("unknown surface label `" + std::string(label) + "`");
  std::optional<FlyoutRequest> flyout;
  std::optional<SurfaceState::Menu> menu;
  std::optional<SurfaceState::Tooltip> tooltip;
  std::vector<json> popups;
  std::optional<ShellNotice> notice;
  auto marked = with_state([&](SurfaceState& s) {
    s.ready_surfaces.insert(*kind);
    if (*kind == SurfaceKind::overlay) {
      if (s.flyout) flyout = s.flyout->request;
      menu = s.menu;
      tooltip = s.tooltip;
    } else if (*kind == SurfaceKind::notifications) {
      popups = std::exchange(s.pending_popups, {});
      notice = std::exchange(s.pending_notice, std::nullopt);
    }
  });
  if (!marked) return marked;
  logging::debug(surfaces_target, "surface ready", {{"surface", label}});
  switch (*kind) {
    case SurfaceKind::bar:
      if (hooks_.resample_bar_pointer) hooks_.resample_bar_pointer();
      // The overlay's page starts once the bar's is up: both run in one web process.
      return framework_.load_page(label_of(SurfaceKind::overlay));
    case SurfaceKind::overlay:
      // The settings window's page comes up hidden once the two windows of the start are.
      if (hooks_.spawn) hooks_.spawn(prewarm_settings_window(*this));
      return replay_overlay(flyout, menu, tooltip);
    case SurfaceKind::notifications: return replay_notifications(std::move(popups), std::move(notice));
    case SurfaceKind::settings: {
      if (!framework_.has_window(label)) return {};
      auto open = settings_open();
      if (!open) return std::unexpected(open.error());
      // The page learns its group now; the window is placed and comes to the front with it.
      if (*open) return present_settings_window(*this);
      if (auto hidden = framework_.hide(label); !hidden)
        return fail("failed to hide the prewarmed settings surface after startup", hidden.error());
      return {};
    }
  }
  return {};
}

Result SurfaceManager::replay_overlay(const std::optional<FlyoutRequest>& flyout,
                                      const std::optional<SurfaceState::Menu>& menu,
                                      const std::optional<SurfaceState::Tooltip>& tooltip) {
  if (!framework_.has_window(label_of(SurfaceKind::overlay))) return {};
  if (flyout) {
    if (hooks_.deliver_flyout) {
      if (auto delivered = hooks_.deliver_flyout(*flyout); !delivered) return delivered;
    } else if (auto emitted = emit_named_surface_event(framework_, "surface-flyout", flyout_request_payload(*flyout));
               !emitted) {
      return emitted;
    }
  }
  if (menu) {
    if (auto emitted = emit_surface_menu(framework_, menu->generation, menu->items); !emitted)
      return fail("failed to deliver buffered context menu", emitted.error());
  }
  if (tooltip) {
    if (auto emitted = emit_surface_tooltip(framework_, tooltip->generation, tooltip->text); !emitted)
      return fail("failed to deliver buffered tooltip", emitted.error());
  }
  return {};
}

Result SurfaceManager::replay_notifications(std::vector<json> popups, std::optional<ShellNotice> notice) {
  if (!framework_.has_window(label_of(SurfaceKind::notifications))) return {};
  // What a failed emit did not send goes back, in order, in front of what arrived since.
  auto put_back = [this](std::vector<json> rest, std::optional<ShellNotice> held) {
    (void)with_state([&](SurfaceState& s) {
      rest.insert(rest.end(), std::make_move_iterator(s.pending_popups.begin()),
                  std::make_move_iterator(s.pending_popups.end()));
      if (rest.size() > max_pending_popups) rest.erase(rest.begin(), rest.end() - max_pending_popups);
      s.pending_popups = std::move(rest);
      if (held && !s.pending_notice) s.pending_notice = std::move(held);
    });
  };
  for (std::size_t i = 0; i < popups.size(); ++i) {
    if (auto emitted = emit_plugin_ui(framework_, popups[i]); !emitted) {
      Error error("failed to deliver buffered plugin popup", emitted.error());
      logging::error(surfaces_target, "failed to deliver buffered plugin popup", {{"error", error.full_text()}});
      put_back({std::make_move_iterator(popups.begin() + static_cast<std::ptrdiff_t>(i)),
                std::make_move_iterator(popups.end())},
               std::move(notice));
      return std::unexpected(std::move(error));
    }
  }
  if (notice) {
    if (auto emitted = emit_surface_notice(framework_, *notice); !emitted) {
      Error error("failed to deliver buffered shell notice", emitted.error());
      logging::error(surfaces_target, "failed to deliver buffered shell notice", {{"error", error.full_text()}});
      put_back({}, std::move(notice));
      return std::unexpected(std::move(error));
    }
  }
  return {};
}

Result SurfaceManager::deliver_popup(json delivery, std::string_view) {
  bool ready = false;
  // The readiness test and the hold in one hold of the lock: a surface_ready in between would
  // strand the popup.
  auto held = with_state([&](SurfaceState& s) {
    ready = s.ready_surfaces.contains(SurfaceKind::notifications);
    if (ready) return;
    if (s.pending_popups.size() >= max_pending_popups) {
      // The warning names the plugin of the popup that is dropped, when it has one.
      const json dropped = std::move(s.pending_popups.front());
      s.pending_popups.erase(s.pending_popups.begin());
      const json* plugin = dropped.is_object() && dropped.contains("pluginId") ? &dropped["pluginId"] : nullptr;
      if (plugin && plugin->is_string())
        logging::warn(notifications_target, "popup startup queue is full; oldest waiting notification discarded",
                      {{"plugin", plugin->get_ref<const std::string&>()}});
      else
        logging::warn(notifications_target, "popup startup queue is full; oldest waiting notification discarded");
    }
    s.pending_popups.push_back(std::move(delivery));
  });
  if (!held) return held;
  if (!ready) {
    auto window = ensure_surface(SurfaceKind::notifications);
    return window ? Result{} : Result(std::unexpected(window.error()));
  }
  // Concealed first: the window shows again once its page has measured the new popup.
  if (auto window = ensure_surface(SurfaceKind::notifications); !window) return std::unexpected(window.error());
  if (auto concealed = framework_.conceal(label_of(SurfaceKind::notifications)); !concealed)
    return fail("failed to conceal surface before replacement", concealed.error());
  if (auto emitted = emit_plugin_ui(framework_, delivery); !emitted)
    return fail("failed to deliver plugin popup", emitted.error());
  return {};
}

boost::asio::awaitable<Result> SurfaceManager::show_notice(ShellNotice notice) {
  auto window = co_await ensure_surface_async(SurfaceKind::notifications);
  if (!window) co_return std::unexpected(window.error());
  bool ready = false;
  auto held = with_state([&](SurfaceState& s) {
    ready = s.ready_surfaces.contains(SurfaceKind::notifications);
    if (!ready) s.pending_notice = notice;
  });
  if (!held) co_return held;
  if (!ready) co_return Result{};
  // Named first: g++ 12 frees temporaries of a co_await expression twice.
  auto concealing = conceal_transient_surface(framework_, *window);
  Result concealed = co_await std::move(concealing);
  if (!concealed) co_return concealed;
  if (auto emitted = emit_surface_notice(framework_, notice); !emitted)
    co_return fail("failed to deliver shell notice", emitted.error());
  co_return Result{};
}

}  // namespace plivor::app::surfaces
