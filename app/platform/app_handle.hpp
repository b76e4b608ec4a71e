// What the platform layer reaches through the application: the configuration, the shared
// full-screen flag, the task runtime, and the surface manager's handling of a new monitor
// list. Every member may be empty; the layer then does without it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/platform/error.hpp"
#include "app/platform/monitor.hpp"
#include "core/config/model.hpp"

namespace plivor::app::platform {

struct AppHandle {
  // A copy of the current configuration; none: the defaults.
  std::function<config::PlivorConfig()> current_config;
  // The application state's flag: a full-screen application holds the bar back.
  std::shared_ptr<std::atomic<bool>> fullscreen_yield_active;
  // Starts a task of the platform layer (the display-change refreshes), stopped with it.
  std::function<void(boost::asio::awaitable<void>)> spawn;
  // The surface manager's application of a new inventory, with the reason text.
  std::function<boost::asio::awaitable<Result>(std::vector<MonitorInfo>, std::string)> apply_monitor_topology;

  config::PlivorConfig config() const { return current_config ? current_config() : config::PlivorConfig::defaults(); }
};

}  // namespace plivor::app::platform
