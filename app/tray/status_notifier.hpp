// The StatusNotifierItem of our own: object `/StatusNotifierItem` on the session bus, its menu
// exported through libdbusmenu-glib at `/MenuBar`, registered with org.kde.StatusNotifierWatcher
// whenever a watcher appears. `Activate` is the left click (a second one within the
// double-click time the double click), `ContextMenu` the right click.
#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tray/tray_menu.hpp"

namespace plivor::app::tray {

inline constexpr const char* item_path = "/StatusNotifierItem";
inline constexpr const char* menu_path = "/MenuBar";
inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

struct StatusNotifierHandlers {
  std::function<void(std::string_view id)> on_menu;
  std::function<void(IconEvent)> on_icon;
  std::function<void(int x, int y)> on_context_menu;
  // Called with true when a watcher appears and false when it goes.
  std::function<void(bool)> on_watcher;
};

class StatusNotifier final : public TrayFront {
 public:
  // Exports the item and the menu on `bus`; errors come from the bus.
  static std::expected<std::unique_ptr<StatusNotifier>, std::string> create(
      GDBusConnection* bus, const std::vector<MenuEntry>& menu, platform::autostart::CheckItemState check,
      const TrayIcon& icon, std::string tooltip, StatusNotifierHandlers handlers);
  ~StatusNotifier() override;

  void set_check(platform::autostart::CheckItemState state) override;
  const std::string& bus_name() const { return bus_name_; }

 private:
  StatusNotifier() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string bus_name_;
};

// Whether a StatusNotifierWatcher owns its name on `bus` now.
bool watcher_present(GDBusConnection* bus);

}  // namespace plivor::app::tray
