#include "app/platform/window_level.hpp"

#include "app/platform/input_shape.hpp"
#include "core/logging/log.hpp"

namespace plivor::app::platform {

namespace logging = plivor::logging;
using config::LayoutBehavior;

std::string_view level_name(WindowLevel level) {
  switch (level) {
    case WindowLevel::Bottom: return "Bottom";
    case WindowLevel::Panel: return "Panel";
    case WindowLevel::Top: return "Top";
  }
  return "Panel";
}

WindowLevel choose_window_level(const config::PlivorConfig& config, bool fullscreen_yield_active) {
  const auto behavior = config.layout.behavior;
  const bool yield = config.layout.yield_to_fullscreen;
  if (fullscreen_yield_active && yield && behavior == LayoutBehavior::reserve) return WindowLevel::Bottom;
  if (behavior == LayoutBehavior::autohide) return WindowLevel::Top;
  if (config.z_order == config::ZOrder::bottom) return WindowLevel::Bottom;
  if (behavior == LayoutBehavior::floating) return WindowLevel::Top;
  return yield ? WindowLevel::Panel : WindowLevel::Top;
}

Result WindowLevels::schedule_window_level_update(std::string label, WindowLevel level) {
  if (backend_.on_window_thread()) {
    apply_window_level(label, level);
    return {};
  }
  if (!backend_.post([this, label = std::move(label), level] { apply_window_level(label, level); }))
    return fail("failed to schedule the window-level update", Error("the window event loop has stopped"));
  return {};
}

void WindowLevels::apply_window_level(std::string_view label, WindowLevel level) {
  const bool on_top = level != WindowLevel::Bottom;
  const bool on_bottom = level == WindowLevel::Bottom;
  std::optional<Error> failure;
  auto window = backend_.resolve(label);
  auto step = [&](const char* text, auto&& call) {
    if (failure) return;
    if (!window) {
      failure = Error(text, window.error());
      return;
    }
    if (Result r = call(*window); !r) failure = Error(text, r.error());
  };
  step("failed to clear always-on-top", [&](NativeWindow w) { return backend_.set_always_on_top(w, false); });
  step("failed to clear always-on-bottom", [&](NativeWindow w) { return backend_.set_always_on_bottom(w, false); });
  if (on_top) step("failed to set always-on-top", [&](NativeWindow w) { return backend_.set_always_on_top(w, true); });
  else if (on_bottom)
    step("failed to set always-on-bottom", [&](NativeWindow w) { return backend_.set_always_on_bottom(w, true); });
  Result refreshed = shaping_.refresh_input_routing();
  if (failure)
    logging::error(window_target,
                   "failed to apply the window level; stacking may remain stale until the next window-level "
                   "update",
                   {{"error", failure->message()}, {"level", level_name(level)}});
  if (!refreshed)
    logging::error(window_target,
                   "failed to refresh input routing after a window-level update; pointer input may be routed "
                   "incorrectly until the next mouse event",
                   {{"error", refreshed.error().message()}, {"level", level_name(level)}});
}

}  // namespace plivor::app::platform
