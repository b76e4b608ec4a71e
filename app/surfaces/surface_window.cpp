#include "app/surfaces/surface_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/surfaces/geometry.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::surfaces {

using platform::fail;

namespace {

constexpr std::uint32_t settings_min_width = 640;
constexpr std::uint32_t settings_min_height = 480;

}  // namespace

WindowSpec surface_window_spec(SurfaceKind kind, const std::string& settings_title, std::optional<SettingsSize> size) {
  WindowSpec spec;
  spec.label = std::string(label_of(kind));
  switch (kind) {
    case SurfaceKind::bar:
      spec.title = "plivor";
      spec.width = 800;
      spec.height = 600;
      spec.dock = true;
      break;
    case SurfaceKind::overlay:
    case SurfaceKind::notifications:
      spec.title = kind == SurfaceKind::overlay ? "plivor overlay" : "plivor notifications";
      spec.width = 420;
      spec.height = 720;
      break;
    case SurfaceKind::settings: {
      const SettingsSize s = size.value_or(SettingsSize{960, 680});
      spec.title = settings_title;
      // Its own page: the settings view's code without the other windows'.
      spec.page = "settings.html";
      spec.width = std::max(s.width, settings_min_width);
      spec.height = std::max(s.height, settings_min_height);
      spec.min_width = settings_min_width;
      spec.min_height = settings_min_height;
      spec.transparent = false;
      spec.shadow = true;
      spec.always_on_top = false;
      spec.skip_taskbar = false;
      spec.resizable = true;
      break;
    }
  }
  return spec;
}

std::uint32_t bootstrap_thickness(double scale) { return scale_extent(256, scale); }

Rect bootstrap_frame(const MonitorInfo& monitor, config::BarPosition position) {
  return clamp_rect_in_area(monitor.work_area, monitor.work_area.w, bootstrap_thickness(monitor.scale_factor),
                            position == config::BarPosition::top);
}

namespace {

// Builds (when missing) and places the window.
std::expected<std::string, Error> build_surface_window(SurfaceManager& manager, SurfaceKind kind,
                                                       std::optional<SettingsSize> size) {
  SurfaceFramework& fw = manager.framework();
  const std::string label(label_of(kind));
  if (!fw.has_window(label)) {
    if (kind == SurfaceKind::bar) {
      auto entry = fw.configured_window(label);
      if (!entry) return fail("the application configuration has no window `bar`");
      WindowSpec spec = *entry;
      spec.dock = true;
      if (auto made = fw.build_window(spec); !made) return fail("failed to create `bar` window", made.error());
    } else if (auto made = fw.build_window(surface_window_spec(kind, manager.settings_title(), size)); !made) {
      return fail("failed to create `" + label + "` surface", made.error());
    }
  }
  auto monitor = manager.effective_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  if (kind != SurfaceKind::bar) {
    if (auto hidden = fw.hide(label); !hidden) return fail("failed to hide prewarmed `" + label + "` surface", hidden.error());
  } else {
    const Rect frame = bootstrap_frame(*monitor, manager.current_config().layout.position);
    if (auto moved = fw.move(label, {frame.x, frame.y}); !moved) return fail("failed to position bar window", moved.error());
    if (auto sized = fw.resize(label, frame.w, frame.h); !sized) return fail("failed to size bar window", sized.error());
    logging::info("plivor::platform", "bar bootstrap surface placed",
                  {{"x", frame.x}, {"y", frame.y}, {"width", frame.w}, {"height", frame.h}, {"monitor", monitor->label}});
    if (auto attached = fw.attach_bar(label); !attached) return std::unexpected(attached.error());
    // No click reaches the bar until its page reports its interactive regions.
    if (auto shaped = fw.apply_input_shape(label, {}); !shaped) return std::unexpected(shaped.error());
    if (auto shown = fw.show(label); !shown) return fail("failed to show bar window", shown.error());
  }
  return label;
}

}  // namespace

void create_surface_window(SurfaceManager& manager, SurfaceKind kind, std::optional<SettingsSize> size,
                           std::function<void(std::expected<std::string, Error>)> done) {
  auto made = build_surface_window(manager, kind, size);
  if (!made) return done(std::move(made));
  auto finish = [&manager, kind, label = *made, done] {
    manager.mark_prepared(kind, true);
    logging::info(surfaces_target, "surface created", {{"surface", label}});
    done(label);
  };
  // The provider identity hook belongs to the media embed server's origin; without that
  // server (embed_origin absent) no web view gets it, and settings never shows players. The
  // creation ends with the web engine's answer; a window whose earlier creation failed on the
  // way is asked again, so none is handed out without it.
  if (kind == SurfaceKind::settings || !manager.embed_origin()) return finish();
  auto alive = std::weak_ptr<bool>(manager.alive_);
  manager.framework().install_provider_identity(*made, *manager.embed_origin(), [finish, done, alive](Result installed) {
    if (alive.expired()) return;  // answered during the exit, after the manager went
    if (!installed) return done(fail("failed to install the web view's provider identity hook", installed.error()));
    finish();
  });
}

}  // namespace plivor::app::surfaces
