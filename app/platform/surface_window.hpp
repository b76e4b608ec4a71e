// The window operations the surfaces use: show, hide, conceal (invisible but still rendering),
// placement and moves, each turned into the desktop host's window-by-label calls in a fixed
// order with one error text per step. Positions and sizes are physical pixels; the host takes
// them divided by the window's scale.
//
// Threads: any. The awaitable operations suspend their task until the window thread answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/platform/backend.hpp"
#include "app/platform/monitor.hpp"
#include "core/config/model.hpp"

namespace plivor::app::platform {

// Windows by label as the desktop host offers them. Requests are queued to the window thread
// (run at once there); a missing window is the only failure.
class SurfaceHost {
 public:
  virtual ~SurfaceHost() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual Result show(std::string_view label) = 0;
  virtual Result hide(std::string_view label) = 0;      // unmapped
  virtual Result conceal(std::string_view label) = 0;   // mapped, invisible, rendering, no input
  virtual Result move(std::string_view label, Point position) = 0;                         // physical
  virtual Result resize(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;  // physical
  virtual Result resize_logical(std::string_view label, double width, double height) = 0;
  // Blocks until the window thread answered (at once there).
  virtual std::expected<bool, Error> visible(std::string_view label) = 0;
  // The pointer passes through the whole shown window, or the window takes it again; queued.
  virtual Result set_pointer_passthrough(std::string_view label, bool) {
    return fail("cannot route the pointer of `" + std::string(label) + "` here");
  }
  // Raises the window and gives it the keyboard focus; queued like the others.
  virtual Result focus(std::string_view label) { return fail("cannot focus `" + std::string(label) + "` here"); }
  // Whether the window holds the keyboard focus; blocks like visible().
  virtual std::expected<bool, Error> has_focus(std::string_view label) {
    return fail("cannot ask `" + std::string(label) + "` for the focus here");
  }
};

// Where the settings window goes on its monitor, physical pixels, and its logical size.
struct SettingsPlacement {
  Point position;
  std::uint32_t width = 0;   // physical
  std::uint32_t height = 0;  // physical
  std::uint32_t logical_width = 0;
  std::uint32_t logical_height = 0;
};
SettingsPlacement settings_placement(const MonitorInfo& monitor, const config::SettingsWindowConfig& settings);
// The bar's position pushed `offset` away from its edge (down for the bottom edge, up for the top).
Point bar_position(std::int32_t x, std::int32_t y, bool downward, std::uint32_t offset);

enum class Visibility { absent, visible, hidden };

class NativeIntegration;
class InputShaping;

class SurfaceWindows {
 public:
  SurfaceWindows(Backend& backend, SurfaceHost& host, NativeIntegration& native, InputShaping& shaping)
      : backend_(backend), host_(host), native_(native), shaping_(shaping) {}

  Result hide_surface_window(std::string_view label);
  Result show_surface_window(std::string_view label);
  Result show_transient_surface(std::string_view label);
  Result conceal_surface_window(std::string_view label);
  Result set_surface_concealed(std::string_view label, bool reveal);
  boost::asio::awaitable<Result> conceal_transient_surface(std::string label);
  boost::asio::awaitable<Result> schedule_surface_placement(std::string label, std::string_view kind, Rect area);
  Result move_bar_surface(std::string_view label, std::int32_t x, std::int32_t y, bool downward, std::uint32_t offset);
  Result place_settings_surface(std::string_view label, const MonitorInfo& monitor,
                                const config::SettingsWindowConfig& settings);
  Result wake_settings_webview(std::string_view label, bool wake);
  std::expected<Visibility, Error> read_surface_visibility(std::optional<std::string_view> label);

 private:
  Backend& backend_;
  SurfaceHost& host_;
  NativeIntegration& native_;
  InputShaping& shaping_;
};

}  // namespace plivor::app::platform
