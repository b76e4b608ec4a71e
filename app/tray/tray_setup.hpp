// The tray step of setup on this desktop: the tray's needs met by the desktop host and the
// application context; a failed build is logged and the program goes on without a tray.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"
#include "app/tray/tray.hpp"

namespace plivor::app::tray {

struct TraySetup {
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<platform::autostart::Autostart> autostart;
  std::string language;
  std::function<void(bool restart)> spawn_quit_task;
  // Opens the settings window on a section; returns once the opening is under way.
  std::function<std::expected<void, std::string>(std::string_view section)> open_settings_from_shell;
  std::function<void(std::function<void(std::string_view)>)> listen_autostart_changed;
};

// Main thread. None when the build failed (logged at warn under `plivor`).
std::shared_ptr<Tray> setup_tray(host::DesktopHost& host, const context::AppContext& context, TraySetup setup);

}  // namespace plivor::app::tray
