/*
 * Fills a TrayApp from the setup's values and from calls on the `bar` toplevel, then hands it to
 * build_tray(). A build error becomes a warning and a null pointer, so the caller checks the
 * result before using it.
 */
#include "app/tray/tray_setup.hpp"

#include "app/tray/bar_window.hpp"
#include "app/tray/builtin_labels.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::tray {

std::shared_ptr<Tray> setup_tray(host::DesktopHost& host, const context::AppContext& context, TraySetup setup) {
  TrayApp app;
  app.runtime = setup.runtime;
  app.autostart = std::move(setup.autostart);
  app.open_settings_from_shell = std::move(setup.open_settings_from_shell);
  app.spawn_quit_task = std::move(setup.spawn_quit_task);
  app.has_bar = [] { return has_toplevel("bar"); };
  app.unminimize_bar = [] { return deiconify_toplevel("bar"); };
  // Captures `host` by reference, so the host must outlive every call of this function. show()
  // hands back no result here, hence the fixed success.
  app.show_bar = [&host]() -> std::expected<void, std::string> {
    host.show("bar");
    return {};
  };
  app.focus_bar = [] { return focus_toplevel("bar"); };
  app.listen_autostart_changed = std::move(setup.listen_autostart_changed);

  std::optional<TrayIcon> icon;
  if (context.window_icon) icon = TrayIcon{context.window_icon->width, context.window_icon->height, context.window_icon->pixels};
  auto tray = build_tray(std::move(app), builtin_lookup(setup.language), icon);
  if (!tray) {
    logging::warn("plivor", "failed to create the tray icon; plivor will keep running", {{"error", tray.error()}});
    return nullptr;
  }
  return *tray;
}

}  // namespace plivor::app::tray
