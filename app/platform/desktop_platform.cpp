#include "app/platform/desktop_platform.hpp"

#include "app/platform/host_surfaces.hpp"
#include "app/platform/x11_backend.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/task_group.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

void apply_configuration_change(Platform& platform, const AppHandle& app, const std::string& label,
                                const config::PlivorConfig& previous, const config::PlivorConfig& current) {
  const auto& was = previous.layout;
  const auto& now = current.layout;
  if (was.behavior != now.behavior) {
    if (app.fullscreen_yield_active) *app.fullscreen_yield_active = false;
    if (now.behavior != config::LayoutBehavior::reserve) {
      if (auto scheduled = platform.native.schedule_appbar_update(label, std::nullopt, std::nullopt); !scheduled)
        logging::error(strut_target, "failed to schedule the Windows AppBar update on the main thread",
                       {{"error", scheduled.error().message()}});
    }
  }
  if (was.behavior != now.behavior || was.yield_to_fullscreen != now.yield_to_fullscreen ||
      previous.z_order != current.z_order) {
    const bool yielding = app.fullscreen_yield_active && app.fullscreen_yield_active->load();
    const WindowLevel level = choose_window_level(current, yielding);
    if (auto scheduled = platform.levels.schedule_window_level_update(label, level); !scheduled)
      logging::error(window_target, "failed to schedule the Windows window-level update",
                     {{"error", scheduled.error().message()}, {"level", level_name(level)}});
  }
}

std::expected<std::unique_ptr<DesktopPlatform>, Error> DesktopPlatform::attach(host::DesktopHost& host, std::string label,
                                                                               DesktopPlatformOptions options) {
  std::unique_ptr<DesktopPlatform> self(new DesktopPlatform());
  self->label_ = std::move(label);
  self->config_ = std::move(options.config);
  auto backend = make_x11_backend();
  if (!backend) return std::unexpected(backend.error());
  self->backend_ = std::move(*backend);
  self->platform_ = std::make_unique<Platform>(*self->backend_);
  self->surface_host_ = make_desktop_surface_host(host, *self->backend_);
  self->surfaces_ =
      std::make_unique<SurfaceWindows>(*self->backend_, *self->surface_host_, self->platform_->native, self->platform_->shaping);
  // Its tasks end at once when asked: none of them holds anything to finish.
  if (options.runtime) self->tasks_ = std::make_unique<runtime::TaskGroup>(*options.runtime, std::chrono::milliseconds(0),
                                                                           std::chrono::seconds(1));

  AppHandle& app = self->app_;
  if (self->config_) app.current_config = [config = self->config_] { return config->current_config(); };
  app.fullscreen_yield_active = std::make_shared<std::atomic<bool>>(false);
  if (self->tasks_)
    app.spawn = [tasks = self->tasks_.get()](boost::asio::awaitable<void> task) { tasks->spawn(std::move(task)); };
  app.apply_monitor_topology = std::move(options.apply_monitor_topology);

  self->first_inventory_ = self->platform_->query_monitor_inventory();
  logging::debug(monitor_target, "monitor inventory read", {{"monitors", self->first_inventory_.size()}});

  Platform& p = *self->platform_;
  if (auto attached = p.native.attach_native_bar_window(self->label_, app); !attached) return std::unexpected(attached.error());
  if (auto shaped = p.shaping.apply_input_shape(self->label_, {}); !shaped) {
    (void)self->release();
    return std::unexpected(shaped.error());
  }
  self->follow_configuration();
  return self;
}

void DesktopPlatform::follow_configuration() {
  if (!config_ || !tasks_) return;
  auto listen = [](config::ConfigChannel::Receiver changes, Platform* platform, AppHandle app,
                   std::string label) -> boost::asio::awaitable<void> {
    for (;;) {
      auto change = co_await changes.recv();
      if (!change) {
        if (std::holds_alternative<runtime::Closed>(change.error())) co_return;
        continue;  // lagged: the next change carries the current configuration
      }
      apply_configuration_change(*platform, app, label, change->previous, change->current);
    }
  };
  tasks_->spawn(listen(config_->subscribe(), platform_.get(), app_, label_));
}

Result DesktopPlatform::release() {
  if (released_) return {};
  released_ = true;
  return platform_->native.release_native_platform_state();
}

DesktopPlatform::~DesktopPlatform() {
  if (platform_) {
    if (auto released = release(); !released)
      logging::error("plivor",
                     "failed to release native platform state before exit; restart the desktop session if its reserved "
                     "screen edge remains",
                     {{"error", released.error().message()}});
  }
  if (tasks_) tasks_->stop();
}

}  // namespace plivor::app::platform
