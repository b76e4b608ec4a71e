// The settings commands' port in the running program: the surface manager's windows, monitor
// choice and overlay clear, and through its framework the platform layer's reservation, window
// level and full-screen flag. Bound to the manager once it exists and let go at exit; unbound,
// no window exists and every step that needs one fails.
//
// Threads: any; the window steps run on the main thread and are awaited.
#pragma once

#include <memory>
#include <mutex>

#include "app/commands/config_listener.hpp"
#include "app/surfaces/surface_manager.hpp"

namespace plivor::app::surfaces {

class SurfacesShellPort final : public commands::ShellPort {
 public:
  // None: let go (the windows are going).
  void bind(std::shared_ptr<SurfaceManager> manager);
  // To every window, keys in their order; fails while unbound.
  commands::PortResult emit(std::string_view event, const nlohmann::ordered_json& payload);

  bool has_window(std::string_view label) override;
  boost::asio::awaitable<commands::PortResult> set_window_title(std::string label, std::string title) override;
  boost::asio::awaitable<std::expected<bool, std::string>> apply_monitor_preference() override;
  boost::asio::awaitable<commands::PortResult> clear_overlays_before_edge_move(config::BarPosition edge) override;
  commands::PortResult schedule_appbar_update(std::optional<platform::AppBarDock> dock) override;
  commands::PortResult schedule_window_level_update(platform::WindowLevel level) override;
  std::expected<std::optional<platform::AppBarDock>, std::string> stored_bar_dock() override;
  bool clear_fullscreen_flag() override;
  bool fullscreen_flag() override;

 private:
  std::shared_ptr<SurfaceManager> manager() const;

  mutable std::mutex mutex_;  // guards manager_ alone
  std::shared_ptr<SurfaceManager> manager_;
};

}  // namespace plivor::app::surfaces
