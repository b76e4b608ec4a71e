// The stand-in when no StatusNotifierWatcher runs: a GtkStatusIcon (the X tray protocol) with the
// same menu and handlers. Also the menu the StatusNotifierItem pops up on `ContextMenu`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tray/tray_menu.hpp"

namespace plivor::app::tray {

// A GtkMenu of the tray's entries.
class TrayGtkMenu final : public TrayFront {
 public:
  TrayGtkMenu(const std::vector<MenuEntry>& menu, platform::autostart::CheckItemState check,
              std::function<void(std::string_view id)> on_menu);
  ~TrayGtkMenu() override;
  void set_check(platform::autostart::CheckItemState state) override;
  // At a point of the screen (the item's ContextMenu), or under the status icon.
  void popup_at(int x, int y);
  void popup_under(void* status_icon, unsigned button, unsigned time);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class StatusIcon final : public TrayFront {
 public:
  StatusIcon(const TrayIcon& icon, const std::string& tooltip, std::shared_ptr<TrayGtkMenu> menu,
             std::function<void(IconEvent)> on_icon);
  ~StatusIcon() override;
  void set_check(platform::autostart::CheckItemState) override {}  // the shared menu carries it
  void set_visible(bool visible);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plivor::app::tray
