// The plugin UI delivery's and the desktop services' view of the surfaces, over the surface
// manager registered as shared state (looked up at each call, so the services can exist before
// the manager does).
//
// Threads: any; the window work runs on the main thread through the framework.
#pragma once

#include <memory>
#include <shared_mutex>

#include "app/host/state_registry.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "core/plugin_ui/surface_port.hpp"

namespace plivor::app::plugin_desktop {

class ManagedSurfacePort final : public plugin_ui::SurfacePort {
 public:
  explicit ManagedSurfacePort(const host::StateRegistry& state) : state_(state) {}

  plugin_ui::Outcome with_surface_lock(
      const std::function<void(const std::optional<plugin_ui::OpenFlyout>&)>& work) override;
  plugin_ui::Outcome emit(std::string_view event, const nlohmann::json& payload) override;
  std::expected<bool, std::string> notifications_exists() override;
  boost::asio::awaitable<plugin_ui::Outcome> ensure_notifications() override;
  boost::asio::awaitable<plugin_ui::Outcome> conceal_notifications() override;
  std::expected<Held, std::string> hold_popup_unless_ready(nlohmann::json item) override;

  // Called on the main thread once the window loop has ended and before the windows' framework
  // goes: waits for a call in progress, then every later call fails instead of reaching it.
  void close();

 private:
  struct Lease {
    std::shared_lock<std::shared_mutex> hold;
    std::shared_ptr<surfaces::SurfaceManager> manager;
  };
  std::expected<Lease, std::string> lease() const;
  const host::StateRegistry& state_;
  mutable std::shared_mutex gate_;
  bool closed_ = false;
};

plugin_ui::OpenFlyout open_flyout_of(const surfaces::FlyoutRequest& request);

}  // namespace plivor::app::plugin_desktop
