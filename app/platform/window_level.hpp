// The bar's stacking level: one rule over the configuration and the full-screen flag, applied
// on the window thread by clearing and setting always-on-top and always-on-bottom, so that a
// repeated application restacks the bar, then re-evaluating click-through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform/backend.hpp"
#include "core/config/model.hpp"

namespace plivor::app::platform {

inline constexpr std::string_view window_target = "plivor::platform::windows::window";

enum class WindowLevel : std::uint8_t { Bottom = 0, Panel = 1, Top = 2 };

std::string_view level_name(WindowLevel level);  // "Bottom", "Panel", "Top"
WindowLevel choose_window_level(const config::PlivorConfig& config, bool fullscreen_yield_active);

class InputShaping;

class WindowLevels {
 public:
  WindowLevels(Backend& backend, InputShaping& shaping) : backend_(backend), shaping_(shaping) {}

  // Any thread: runs at once on the window thread, otherwise queued there. Success means only
  // that the request was accepted.
  Result schedule_window_level_update(std::string label, WindowLevel level);
  // Window thread; failures go to the log.
  void apply_window_level(std::string_view label, WindowLevel level);

 private:
  Backend& backend_;
  InputShaping& shaping_;
};

}  // namespace plivor::app::platform
