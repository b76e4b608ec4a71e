// The platform layer of the running program: made once the desktop host has built the bar
// window, kept for the whole run, released at exit. It reads the first monitor inventory,
// attaches the bar (proxy, input shaping, hook thread) and gives it an empty input shape. The
// first level is setup's step; configuration changes reach the bar through the settings
// commands' change listener. Its tasks (the display-change refreshes) run as one group on the
// program's runtime and stop when it is released.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/host/desktop_host.hpp"
#include "app/platform/platform.hpp"
#include "app/platform/surface_window.hpp"
#include "core/config/config_store.hpp"

namespace plivor::runtime {
class Runtime;
class TaskGroup;
}

namespace plivor::app::platform {

struct DesktopPlatformOptions {
  std::shared_ptr<config::ConfigWatcher> config;  // none: the default configuration
  runtime::Runtime* runtime = nullptr;            // where its tasks run; none: it runs none
  // The surfaces' handling of a new monitor inventory after a display change; none: logged only.
  std::function<boost::asio::awaitable<Result>(std::vector<MonitorInfo>, std::string)> apply_monitor_topology = {};
};

class DesktopPlatform {
 public:
  // Window thread.
  static std::expected<std::unique_ptr<DesktopPlatform>, Error> attach(host::DesktopHost& host, std::string label,
                                                                       DesktopPlatformOptions options = {});
  ~DesktopPlatform();  // releases what release() has not

  // The exit and quit release; harmless when repeated. Window thread.
  Result release();

  Platform& platform() { return *platform_; }
  SurfaceWindows& surfaces() { return *surfaces_; }
  const std::vector<MonitorInfo>& first_inventory() const { return first_inventory_; }
  const AppHandle& app() const { return app_; }

 private:
  DesktopPlatform() = default;
  std::string label_;
  std::shared_ptr<config::ConfigWatcher> config_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<SurfaceHost> surface_host_;
  std::unique_ptr<SurfaceWindows> surfaces_;
  std::unique_ptr<runtime::TaskGroup> tasks_;
  AppHandle app_;
  std::vector<MonitorInfo> first_inventory_;
  bool released_ = false;
};

}  // namespace plivor::app::platform
