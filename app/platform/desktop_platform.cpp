/*
 * Assembles the platform layer around one bar window and gives its native state back once. attach
 * fills a private object step by step: backend, platform, surfaces, tasks, then the app handle,
 * and takes over the bar last. On an early failure the half-built object is destroyed, so the
 * destructor copes with members that were not created.
 */
#include "app/platform/desktop_platform.hpp"

#include "app/platform/host_surfaces.hpp"
#include "app/platform/x11_backend.hpp"
#include "core/logging/log.hpp"
#include "core/runtime/task_group.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;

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
  // Without a config, current_config stays unset; the same holds for spawn without a runtime.
  if (self->config_) app.current_config = [config = self->config_] { return config->current_config(); };
  app.fullscreen_yield_active = std::make_shared<std::atomic<bool>>(false);
  // Captures a bare pointer to the task group, so spawn must not be called once this object is
  // gone.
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
  return self;
}

Result DesktopPlatform::release() {
  if (released_) return {};
  // Set before the call, so a failed release is not tried again: later calls answer success, and
  // the first caller alone sees the error.
  released_ = true;
  return platform_->native.release_native_platform_state();
}

DesktopPlatform::~DesktopPlatform() {
  // Null when the backend could not be made; release() itself does not check.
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
