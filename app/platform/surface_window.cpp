/*
 * Carries out window operations by label through the host and gives each failing step its own
 * error text. Plain operations call the host directly, while the coroutines post their host calls
 * to the window thread and wait for the answer. Two pure functions compute positions. Showing or
 * moving the bar also involves shared state: the input routing is refreshed after a show, and the
 * anchor is set before a move.
 */
#include "app/platform/surface_window.hpp"

#include <algorithm>
#include <cmath>

#include "app/platform/input_shape.hpp"
#include "app/platform/main_thread_call.hpp"
#include "app/platform/native_window.hpp"

namespace plivor::app::platform {

namespace {

std::uint32_t round_u32(double v) {
  // Written as a negated test so that NaN also gives 0. The cap comes before the cast, since
  // converting an out-of-range double is undefined.
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(std::round(v));
}

Result wrap(Result r, const char* text) {
  if (!r) return fail(text, r.error());
  return {};
}

}  // namespace

SettingsPlacement settings_placement(const MonitorInfo& monitor, const config::SettingsWindowConfig& settings) {
  const double s = monitor.scale_factor;
  SettingsPlacement out;
  // The minimum applies to logical pixels, before scaling: 640 by 480 at scale 1.5 becomes 960 by
  // 720 physical.
  out.logical_width = std::max<std::uint32_t>(settings.width, 640);
  out.logical_height = std::max<std::uint32_t>(settings.height, 480);
  out.width = round_u32(s * out.logical_width);
  out.height = round_u32(s * out.logical_height);
  const std::int64_t wx = monitor.work_area.x, wy = monitor.work_area.y;
  const std::int64_t ww = monitor.work_area.w, wh = monitor.work_area.h;
  const std::int64_t W = out.width, H = out.height;
  // A saved position counts only when both coordinates are set; they are logical and get scaled
  // like the size.
  if (settings.x && settings.y) {
    const std::int64_t px = saturate_i32(std::round(s * *settings.x));
    const std::int64_t py = saturate_i32(std::round(s * *settings.y));
    const std::int64_t keep_w = std::min<std::int64_t>(W, 64), keep_h = std::min<std::int64_t>(H, 32);
    // The saved position holds only while enough of the window stays reachable: 64 columns inside
    // the work area at either side, its top edge not above the area, and 32 rows above the area's
    // bottom. With a work area from 0 to 1920 and a width of 960, x may run from -896 to 1856.
    // Otherwise the window is centred.
    if (px + keep_w <= wx + ww && py >= wy && px + W - keep_w >= wx && py + keep_h <= wy + wh) {
      out.position = {static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
      return out;
    }
  }
  // A window larger than the work area starts at the area's origin instead of at a negative
  // offset: 1920 less 960 gives 480, but 800 less 960 gives 0.
  out.position = {saturate_i32(wx + std::max<std::int64_t>(ww - W, 0) / 2),
                  saturate_i32(wy + std::max<std::int64_t>(wh - H, 0) / 2)};
  return out;
}

Point bar_position(std::int32_t x, std::int32_t y, bool downward, std::uint32_t offset) {
  // The sum is formed in 64 bits, so a large unsigned offset saturates instead of wrapping. With y
  // = 1000 and offset 40, the result is 1040 downward and 960 upward.
  return {x, saturate_i32(downward ? std::int64_t{y} + offset : std::int64_t{y} - offset)};
}

Result SurfaceWindows::hide_surface_window(std::string_view label) {
  // The host's hide takes the web view with its window: the second step has nothing to do.
  return wrap(host_.hide(label), "failed to hide surface window");
}

Result SurfaceWindows::show_surface_window(std::string_view label) {
  if (auto shown = wrap(host_.show(label), "failed to show surface window"); !shown) return shown;
  // A concealed window kept an empty input region; whoever owns the bar's region decides again.
  if (auto bar = backend_.resolve(label); bar && shaping_.attached_window() == *bar) {
    // The refresh result is dropped on both paths, so a routing failure does not turn a successful
    // show into an error. The posted call holds `this`, which must still exist when it runs.
    if (backend_.on_window_thread()) (void)shaping_.refresh_input_routing();
    else backend_.post([this] { (void)shaping_.refresh_input_routing(); });
  }
  return {};
}

Result SurfaceWindows::show_transient_surface(std::string_view label) {
  return wrap(show_surface_window(label), "failed to show transient surface");
}

Result SurfaceWindows::conceal_surface_window(std::string_view label) {
  return wrap(host_.conceal(label), "failed to conceal surface before replacement");
}

Result SurfaceWindows::set_surface_concealed(std::string_view label, bool reveal) {
  // The flag reads opposite to the method's name: true shows the window, false conceals it.
  return reveal ? show_surface_window(label) : conceal_surface_window(label);
}

boost::asio::awaitable<Result> SurfaceWindows::conceal_transient_surface(std::string label) {
  // The answer carries only the error text; an empty optional means success.
  std::function<std::optional<std::string>()> body = [this, label]() -> std::optional<std::string> {
    if (Result r = conceal_surface_window(label); !r) return r.error().full_text();
    return std::nullopt;
  };
  auto receiver = post_for_answer(backend_, std::move(body));
  if (!receiver)
    co_return fail("failed to schedule transient surface concealment", Error("the window event loop has stopped"));
  auto answer = co_await receiver->recv();
  // No answer differs from a failed one: here the body never reported back, below it reported an
  // error.
  if (!answer) co_return fail("transient surface concealment callback was dropped");
  if (*answer) co_return fail(**answer);
  co_return Result{};
}

boost::asio::awaitable<Result> SurfaceWindows::schedule_surface_placement(std::string label, std::string_view kind,
                                                                          Rect area) {
  // Copied before the wait, so the later error texts do not depend on the caller's view. The view
  // itself must still be valid when the coroutine first runs.
  const std::string name(kind);
  std::function<std::optional<std::string>()> body = [this, label, area]() -> std::optional<std::string> {
    // A failed resize ends the placement before the move, so the window keeps its old position.
    if (Result r = host_.resize(label, area.w, area.h); !r) return r.error().full_text();
    if (Result r = host_.move(label, {area.x, area.y}); !r) return r.error().full_text();
    return std::nullopt;
  };
  auto receiver = post_for_answer(backend_, std::move(body));
  if (!receiver) co_return fail("failed to schedule `" + name + "` placement", Error("the window event loop has stopped"));
  auto answer = co_await receiver->recv();
  if (!answer) co_return fail("`" + name + "` placement callback was dropped");
  if (*answer) co_return fail(**answer);
  co_return Result{};
}

Result SurfaceWindows::move_bar_surface(std::string_view label, std::int32_t x, std::int32_t y, bool downward,
                                        std::uint32_t offset) {
  const Point position = bar_position(x, y, downward, offset);
  // Set ahead of the move, and not taken back if the host then refuses it.
  native_.set_bar_anchor(position);
  return wrap(host_.move(label, position), "failed to move bar surface");
}

Result SurfaceWindows::place_settings_surface(std::string_view label, const MonitorInfo& monitor,
                                              const config::SettingsWindowConfig& settings) {
  const SettingsPlacement p = settings_placement(monitor, settings);
  if (auto moved = wrap(host_.move(label, p.position), "failed to place settings surface"); !moved) return moved;
  // The host gets the logical size and does the scaling; the physical size served only to choose
  // the position.
  return wrap(host_.resize_logical(label, p.logical_width, p.logical_height), "failed to size settings surface");
}

Result SurfaceWindows::wake_settings_webview(std::string_view label, bool wake) {
  // Any other label succeeds without touching the host.
  if (label != "settings") return {};
  // A hidden web view renders nothing: waking it means a concealed (mapped) window.
  if (wake) return wrap(host_.conceal(label), "failed to wake settings webview for capture");
  return wrap(host_.hide(label), "failed to restore hidden settings webview after capture");
}

std::expected<Visibility, Error> SurfaceWindows::read_surface_visibility(std::optional<std::string_view> label) {
  // No label and an unknown label both count as absent; a failed visibility query stays an error
  // rather than passing for hidden.
  if (!label || !host_.has_window(*label)) return Visibility::absent;
  auto visible = host_.visible(*label);
  if (!visible) return std::unexpected(visible.error());
  return *visible ? Visibility::visible : Visibility::hidden;
}

}  // namespace plivor::app::platform
