// The plugin desktop services in the program: the plugin UI delivery (store, forwarder and
// lifecycle delivery) and the desktop services with the audio worker, registered as shared
// state before the first window and started once the surface manager exists.
//
// Threads: both calls on the main thread during start-up; what they start runs on the runtime.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "app/host/state_registry.hpp"
#include "app/diagnostics/memory_probe.hpp"
#include "app/plugin_desktop/managed_surface_port.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "core/config/config_store.hpp"
#include "core/plugin_ui/desktop_services.hpp"
#include "core/plugin_ui/plugin_event_forwarder.hpp"
#include "core/plugins/supervisor/supervisor.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::plugin_desktop {

struct PluginDesktop {
  std::shared_ptr<plugin_ui::PluginUiDelivery> delivery;
  std::shared_ptr<plugin_ui::DesktopServices> services;  // none when the audio worker did not start
  std::shared_ptr<plugin_ui::DesktopRequestQueue> requests;
  diagnostics::Mode probe = diagnostics::Mode::none;
  std::shared_ptr<ManagedSurfacePort> surfaces;
};

// At the exit event, before the windows' framework goes: the services' tasks, which run on
// until the runtime stops, no longer reach the windows.
void close_plugin_desktop(const PluginDesktop& desktop);

// Registers the delivery (its store still empty), the supervisor, and, once the audio worker
// thread runs, the desktop services. Without the worker the request queue is closed, so the
// plugins' requests are refused at once.
PluginDesktop register_plugin_desktop(host::StateRegistry& state, std::shared_ptr<plugins::PluginSupervisor> supervisor,
                                      std::shared_ptr<config::ConfigWatcher> config,
                                      std::shared_ptr<plugin_ui::DesktopRequestQueue> requests,
                                      boost::asio::any_io_executor executor, diagnostics::Mode probe);

// Seeds the store from the supervisor's current plugin UI together with the forwarder's
// subscription, and starts the forwarder and the desktop services' task.
void start_plugin_desktop(const PluginDesktop& desktop, runtime::Runtime& runtime, const plugins::PluginEventPublisher& hub);

// The surface manager's flyout replay: the flyout a ready overlay is sent goes with the tile's
// stored hover and flyout HTML. The manager calls it outside its lifecycle lock, which the sender
// takes itself.
std::function<platform::Result(const surfaces::FlyoutRequest&)> flyout_delivery(
    std::shared_ptr<plugin_ui::PluginUiDelivery> delivery);

// The memory probe's accounting of deliveries, from the moment it is made.
plugin_ui::DeliveryProbe delivery_probe(diagnostics::Mode mode, runtime::Clock& clock);

}  // namespace plivor::app::plugin_desktop
