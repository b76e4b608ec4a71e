/*
 * Builds the tray and carries clicks and state between its front ends and the program.
 * `build_tray` puts an item on the session bus and, with a display, a GTK menu, and shows a status
 * icon if no watcher runs. Both front ends feed the same handlers, which act on the bar directly
 * and hand settings and autostart work to the runtime as tasks. Autostart changes return as
 * payloads through `refresh_tray_autostart`, which moves them to the main loop before
 * `Tray::set_check` updates the menus; GTK objects therefore stay on the main thread.
 */
#include "app/tray/tray.hpp"

#include <gtk/gtk.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "app/tray/status_icon.hpp"
#include "app/tray/status_notifier.hpp"
#include "app/tray/tray_menu.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::tray {

namespace autostart = platform::autostart;

namespace {

// Counted from the end of one read to the start of the next, so a slow read does not overlap its
// successor.
constexpr auto poll_period = std::chrono::seconds(30);
constexpr std::string_view refresh_failed = "could not refresh tray autostart; use Settings > System";

// Takes its arguments by value because the coroutine runs after its caller has returned. A missing
// callback is treated like a failed one: a warning, and no window.
boost::asio::awaitable<void> open_settings_task(TrayApp app, std::string section) {
  auto opened = app.open_settings_from_shell ? app.open_settings_from_shell(section)
                                             : std::expected<void, std::string>(std::unexpected("no settings window"));
  if (!opened) {
    logging::warn(log_target, "failed to open settings from the tray", {{"error", opened.error()}, {"section", section}});
  }
  co_return;
}

boost::asio::awaitable<void> toggle_task(TrayApp app) {
  // Stays in place when there is no autostart record, so that case takes the error path below.
  std::expected<autostart::AutostartStatus, std::string> answer =
      std::unexpected(std::string("autostart state is not ready"));
  if (app.autostart) answer = co_await autostart::request(*app.runtime, app.autostart, autostart::AutostartRequest::toggle());
  if (answer && answer->state == autostart::State::ready) co_return;  // the event sets the item
  if (!answer) {
    logging::error(log_target, "tray autostart failed; opening Settings > System", {{"error", answer.error()}});
  }
  // Reached on an error, and also when the request was answered but the state is not ready; the
  // second case is not logged here. Either way the user lands where the setting can be looked at.
  open_settings_from_tray(app, "system");
}

// Loops for as long as the runtime keeps it. Its own copy of `app` keeps the autostart record
// alive and does not hold the Tray.
boost::asio::awaitable<void> poll_task(TrayApp app) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    auto answer = co_await autostart::request(*app.runtime, app.autostart, autostart::AutostartRequest::read());
    // A good answer is dropped here: this task does not touch the check item, which changes
    // through the autostart-changed payload.
    if (!answer) logging::warn(log_target, refresh_failed, {{"error", answer.error()}});
    timer.expires_after(poll_period);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// Heap box that carries the function through GLib's untyped pointer. The destroy notifier deletes
// it, so it is freed even if the source is removed before it runs.
struct MainThreadCall {
  std::function<void()> f;
};

// Runs `f` on the main loop later, never inline: the caller may be any thread.
void post_to_main(std::function<void()> f) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        static_cast<MainThreadCall*>(data)->f();
        return G_SOURCE_REMOVE;
      },
      new MainThreadCall{std::move(f)}, +[](gpointer data) { delete static_cast<MainThreadCall*>(data); });
}

}  // namespace

// The order here is the order on screen, and the ids are the ones `on_tray_menu_event` compares.
// Separators have an empty id, which matches no branch there.
std::vector<MenuEntry> tray_menu(std::string settings, std::string about, std::string autostart_label,
                                 std::string restart, std::string quit) {
  using K = MenuEntry::Kind;
  return {{"tray-settings", K::text, std::move(settings)},
          {"tray-about", K::text, std::move(about)},
          {"", K::separator, ""},
          {std::string(autostart_item_id), K::check, std::move(autostart_label)},
          {"", K::separator, ""},
          {"tray-restart", K::text, std::move(restart)},
          {"tray-quit", K::text, std::move(quit)}};
}

std::vector<IconEvent> ActivateClassifier::classify(std::int64_t now_us) {
  // A negative `last_us_` means no activation is waiting for a partner. The limit is inclusive:
  // with 400'000, activations at 1'000'000 and 1'400'000 form a double click.
  const bool second = last_us_ >= 0 && now_us - last_us_ <= double_click_us_;
  // A double click ends the pair; a third activation starts a new one.
  last_us_ = second ? -1 : now_us;
  if (second) return {IconEvent::left_double, IconEvent::left_up};
  // The first activation is reported at once, without waiting for a second, so a double click
  // brings the bar back before it opens the settings.
  return {IconEvent::left_down, IconEvent::left_up};
}

// GTK keeps the time in milliseconds and the classifier counts microseconds: 400 becomes 400'000.
// The 400 also stands when there are no default settings to ask.
std::int64_t double_click_time_us() {
  gint ms = 400;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  return static_cast<std::int64_t>(ms) * 1000;
}

void open_settings_from_tray(TrayApp& app, std::string_view section) {
  if (app.runtime == nullptr) return;
  // The view may point into a string that is gone when the task runs, so the section is copied
  // now.
  app.runtime->spawn(open_settings_task(app, std::string(section)));
}

// Returns before the toggle has run; success shows up later as an autostart-changed payload.
void toggle_autostart_from_tray(TrayApp& app) {
  if (app.runtime == nullptr) return;
  app.runtime->spawn(toggle_task(app));
}

void bring_bar_back(TrayApp& app) {
  if (!app.has_bar || !app.has_bar()) {
    logging::warn(log_target, "cannot show the bar from the tray because window `bar` is missing");
    return;
  }
  // Each step stands alone: a failure is logged and the next one still runs, and an unset callback
  // counts as done. The calls below go from unminimizing to showing to focusing, since focus is of
  // use once the window is visible.
  auto step = [](const std::function<std::expected<void, std::string>()>& f, std::string_view message) {
    auto done = f ? f() : std::expected<void, std::string>();
    if (!done) logging::warn(log_target, message, {{"error", done.error()}});
  };
  step(app.unminimize_bar, "failed to unminimize the bar from the tray");
  step(app.show_bar, "failed to show the bar from the tray");
  step(app.focus_bar, "failed to focus the bar from the tray");
}

// An unknown id falls through without effect, as do restart and quit while `spawn_quit_task` is
// unset. Its argument is true for a restart.
void on_tray_menu_event(TrayApp& app, std::string_view id) {
  if (id == "tray-settings") open_settings_from_tray(app, "bar");
  else if (id == "tray-about") open_settings_from_tray(app, "info");
  else if (id == autostart_item_id) toggle_autostart_from_tray(app);
  else if (id == "tray-restart" && app.spawn_quit_task) app.spawn_quit_task(true);
  else if (id == "tray-quit" && app.spawn_quit_task) app.spawn_quit_task(false);
}

void IconHandler::on_event(TrayApp& app, IconEvent event) {
  switch (event) {
    // A new press clears a flag left over from a double click whose release did not arrive, so
    // that this click is not swallowed.
    case IconEvent::left_down: double_clicked_ = false; break;
    case IconEvent::left_up:
      // The release that ends a double click must not bring the bar over the settings window.
      if (std::exchange(double_clicked_, false)) break;
      bring_bar_back(app);
      break;
    case IconEvent::left_double:
      double_clicked_ = true;
      open_settings_from_tray(app, "bar");
      break;
    case IconEvent::other: break;
  }
}

// Defined here, where StatusIcon and StatusNotifier are complete, because destroying the
// unique_ptr members needs the full types.
Tray::~Tray() = default;

// Remembers the state even when there is no front end, so `check_state` stays right. Call it on
// the main thread, as it changes GTK widgets.
void Tray::set_check(autostart::CheckItemState state) {
  check_ = state;
  if (notifier_) notifier_->set_check(state);
  if (gtk_menu_) gtk_menu_->set_check(state);
}

std::string Tray::status_notifier_name() const { return notifier_ ? notifier_->bus_name() : std::string(); }

// Called by `build_tray` for the first state and by the notifier for later changes. When a watcher
// appears the status icon is hidden, not destroyed, so its loss needs just a show.
void Tray::watcher_changed(bool present) {
  if (present) {
    if (status_icon_) status_icon_->set_visible(false);
    return;
  }
  // The GTK menu exists when a display was found at build time, so this also keeps a status icon
  // from being made without one.
  if (!fallback_allowed_ || !gtk_menu_) return;
  if (!status_icon_) {
    auto* self = this;
    // The raw pointer is good for as long as the callback lives, because the Tray owns the
    // StatusIcon that holds it.
    status_icon_ = std::make_unique<StatusIcon>(icon_, tooltip_, gtk_menu_,
                                                [self](IconEvent e) { self->icon_handler_.on_event(self->app_, e); });
  }
  status_icon_->set_visible(true);
}

// May run on any thread: parsing happens here, and the change itself waits for the main loop. A
// payload that does not parse leaves the item in its last state.
void refresh_tray_autostart(const std::weak_ptr<Tray>& tray, std::string_view payload) {
  auto status = autostart::parse_status(payload);
  if (!status) {
    logging::warn(log_target, refresh_failed, {{"error", status.error()}});
    return;
  }
  const auto state = autostart::check_item_state(*status);
  post_to_main([tray, state] {
    // Locked when the posted call runs, so an update still queued after the Tray is gone does
    // nothing.
    if (auto t = tray.lock()) t->set_check(state);
  });
}

// Run it on the main thread, as it creates GTK objects. Steps 1 to 5 can fail before anything is
// exported or shown, so an error there leaves nothing to take down.
std::expected<std::shared_ptr<Tray>, std::string> build_tray(TrayApp app, const Lookup& lookup,
                                                            const std::optional<TrayIcon>& icon, TrayOptions options) {
  // 1. Labels, in this order; the first missing one ends the build.
  constexpr std::string_view keys[] = {"tray.settings", "tray.about", "tray.tooltip",
                                       "tray.restart",  "tray.quit",  "settings.system.autostart"};
  // Follows the order of `keys`: 0 settings, 1 about, 2 tooltip, 3 restart, 4 quit, 5 autostart.
  // Changing `keys` means changing the indices below.
  std::vector<std::string> labels;
  for (std::string_view key : keys) {
    auto text = lookup ? lookup(key) : std::nullopt;
    if (!text) return std::unexpected("locale is missing " + std::string(key));
    labels.push_back(std::move(*text));
  }
  // 2. The autostart status.
  autostart::AutostartStatus status{autostart::State::unavailable, std::nullopt};
  // Without a record the status stays unavailable, which also keeps the periodic read in step 8
  // from starting.
  if (app.autostart) {
    auto current = app.autostart->current_status();
    if (!current) return std::unexpected(std::string("autostart state is poisoned; restart plivor"));
    status = *current;
  }
  // 3 and 4. The check item and the menu.
  std::shared_ptr<Tray> tray(new Tray());
  // `app` is moved from here on, so the rest of the function goes through `tray->app_`.
  tray->app_ = std::move(app);
  tray->check_ = autostart::check_item_state(status);
  const auto menu = tray_menu(labels[0], labels[1], labels[5], labels[3], labels[4]);
  // 5. The icon image.
  if (!icon || icon->width == 0 || icon->height == 0 || icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) {
    // The pixels must fill exactly four bytes each: a 32 by 32 image needs 4096. A shorter buffer
    // would be read past its end by code that trusts the dimensions.
    return std::unexpected(std::string("the application icon is unavailable for the tray"));
  }
  tray->icon_ = *icon;
  tray->tooltip_ = labels[2];
  tray->fallback_allowed_ = options.status_icon_fallback;

  // 6. The icon: the item on the session bus, and the status icon when no watcher runs.
  Tray* self = tray.get();
  // The handlers hold a raw pointer because the Tray owns the objects that keep them. A shared_ptr
  // here would make the Tray own itself, and it would not be freed.
  auto on_menu = [self](std::string_view id) { on_tray_menu_event(self->app_, id); };
  auto on_icon = [self](IconEvent e) { self->icon_handler_.on_event(self->app_, e); };
  const bool display = gdk_display_get_default() != nullptr;
  if (display) tray->gtk_menu_ = std::make_shared<TrayGtkMenu>(menu, tray->check_, on_menu);
  std::string bus_failure;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool watcher = false;
  if (bus == nullptr) {
    bus_failure = error->message;
    g_error_free(error);
  } else {
    StatusNotifierHandlers handlers;
    handlers.on_menu = on_menu;
    handlers.on_icon = on_icon;
    handlers.on_context_menu = [self](int x, int y) {
      // Without a display there is no GTK menu, and the request is dropped.
      if (self->gtk_menu_) self->gtk_menu_->popup_at(x, y);
    };
    handlers.on_watcher = [self](bool present) { self->watcher_changed(present); };
    // A snapshot for the first choice of front end below; later changes arrive through
    // `on_watcher`.
    watcher = watcher_present(bus);
    auto notifier = StatusNotifier::create(bus, menu, tray->check_, tray->icon_, tray->tooltip_, std::move(handlers));
    g_object_unref(bus);
    if (notifier) tray->notifier_ = std::move(*notifier);
    else bus_failure = notifier.error();
  }
  if (!watcher) {
    // No status icon may or can be shown. That is fatal only if the bus item failed as well;
    // otherwise the tray goes on and its item waits for a watcher to appear.
    if (!options.status_icon_fallback || !display) {
      if (!tray->notifier_) {
        return std::unexpected("failed to build the tray icon: " +
                               (bus_failure.empty() ? std::string("no session bus and no display") : bus_failure));
      }
    } else {
      tray->watcher_changed(false);
    }
  }

  // 7. Follow autostart-changed.
  if (tray->app_.listen_autostart_changed) {
    // The program keeps this listener, so it holds the Tray weakly; a strong reference would keep
    // the tray alive after its owner let go.
    std::weak_ptr<Tray> weak = tray;
    tray->app_.listen_autostart_changed([weak](std::string_view payload) { refresh_tray_autostart(weak, payload); });
  }
  // 8. The periodic read, unless autostart is unavailable.
  if (status.state != autostart::State::unavailable && tray->app_.runtime != nullptr && tray->app_.autostart) {
    // The task receives a copy of the app and not the Tray, so it neither prolongs the Tray's life
    // nor ends with it.
    tray->app_.runtime->spawn(poll_task(tray->app_));
  }
  return tray;
}

}  // namespace plivor::app::tray
