// The tray: one icon with a small menu (settings, about, start at login, restart, quit); a left
// click brings the bar back, a double click opens Settings on `bar`. The icon is a
// StatusNotifierItem of our own on the session bus when a watcher runs there, else a
// GtkStatusIcon with the same menu and handlers. A tray that cannot be built never stops the
// program: the caller logs the error and runs without one.
//
// Threads: build_tray() and the icon and menu handlers run on the main thread; the autostart
// listener may be called from any thread and carries its change to the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/autostart.hpp"

namespace plivor::runtime {
class Runtime;
}

namespace plivor::app::tray {

inline constexpr std::string_view log_target = "plivor::tray";

// What the tray needs of the rest of the program.
struct TrayApp {
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<platform::autostart::Autostart> autostart;
  // Opens the settings window on a section ("bar", "info", "system"); may block briefly.
  std::function<std::expected<void, std::string>(std::string_view section)> open_settings_from_shell;
  // The orderly quit, or a restart; returns at once.
  std::function<void(bool restart)> spawn_quit_task;
  // The bar window, on the main thread.
  std::function<bool()> has_bar;
  std::function<std::expected<void, std::string>()> unminimize_bar;
  std::function<std::expected<void, std::string>()> show_bar;
  std::function<std::expected<void, std::string>()> focus_bar;
  // Registers a listener for `autostart-changed` payloads.
  std::function<void(std::function<void(std::string_view payload)>)> listen_autostart_changed;
};

// Text of a catalog key, none when the catalog lacks it.
using Lookup = std::function<std::optional<std::string>(std::string_view key)>;

struct TrayIcon {
  unsigned width = 0, height = 0;
  std::string rgba;  // width * height * 4 bytes
};

enum class IconEvent { left_down, left_up, left_double, other };

class Tray;

struct TrayOptions {
  // Whether a GtkStatusIcon may stand in when no watcher runs (needs a display).
  bool status_icon_fallback = true;
};

// Builds the tray; the first failure ends the build with its text and leaves no icon.
std::expected<std::shared_ptr<Tray>, std::string> build_tray(TrayApp app, const Lookup& lookup,
                                                            const std::optional<TrayIcon>& icon,
                                                            TrayOptions options = {});

// The handlers the icons call, exposed for tests and for other front ends of the same menu.
void on_tray_menu_event(TrayApp& app, std::string_view id);

class IconHandler {
 public:
  void on_event(TrayApp& app, IconEvent event);

 private:
  bool double_clicked_ = false;
};

// Opens settings on `section` as a task; a failure is logged.
void open_settings_from_tray(TrayApp& app, std::string_view section);
void toggle_autostart_from_tray(TrayApp& app);
// Main thread: find `bar`, unminimise it, show it, focus it; each failure logged, each step run.
void bring_bar_back(TrayApp& app);

}  // namespace plivor::app::tray

namespace plivor::app::tray {

class TrayFront;
class StatusNotifier;
class TrayGtkMenu;
class StatusIcon;
struct MenuEntry;

// The built tray; kept alive by the caller until the process ends.
class Tray {
 public:
  ~Tray();
  // Main thread: the autostart item in every front.
  void set_check(platform::autostart::CheckItemState state);
  platform::autostart::CheckItemState check_state() const { return check_; }
  // The item's bus name, empty without a StatusNotifierItem.
  std::string status_notifier_name() const;
  bool has_status_icon() const { return status_icon_ != nullptr; }
  TrayApp& app() { return app_; }
  IconHandler& icon_handler() { return icon_handler_; }

 private:
  friend std::expected<std::shared_ptr<Tray>, std::string> build_tray(TrayApp, const Lookup&,
                                                                     const std::optional<TrayIcon>&, TrayOptions);
  Tray() = default;
  void watcher_changed(bool present);

  TrayApp app_;
  IconHandler icon_handler_;
  platform::autostart::CheckItemState check_{false, false};
  TrayIcon icon_;
  std::string tooltip_;
  bool fallback_allowed_ = true;
  std::unique_ptr<StatusNotifier> notifier_;
  std::shared_ptr<TrayGtkMenu> gtk_menu_;
  std::unique_ptr<StatusIcon> status_icon_;
};

// Body of the `autostart-changed` listener: reads the payload and sets the item (on the main
// thread); an unreadable payload is logged and the item keeps its state.
void refresh_tray_autostart(const std::weak_ptr<Tray>& tray, std::string_view payload);

}  // namespace plivor::app::tray
