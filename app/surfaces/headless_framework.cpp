/*
 * Answers each framework call with a fixed result and keeps no state, so the order of calls makes
 * no difference. Calls that would build, change or place a window fail through one shared error,
 * while yes-or-no queries succeed with false and the monitor list comes back empty. Events are the
 * exception: they are dropped, yet report success.
 */
#include "app/surfaces/headless_framework.hpp"

namespace plivor::app::surfaces {

namespace {

class HeadlessFramework final : public SurfaceFramework {
 public:
  bool has_window(std::string_view) override { return false; }
  // True here while `post_to_main` refuses: a posted function is discarded without being run, so
  // only work done in place on the calling thread can happen.
  bool on_main_thread() override { return true; }
  bool post_to_main(std::function<void()>) override { return false; }
  std::optional<WindowSpec> configured_window(std::string_view) override { return std::nullopt; }
  Result build_window(const WindowSpec&) override { return none(); }
  Result show(std::string_view) override { return none(); }
  Result hide(std::string_view) override { return none(); }
  Result conceal(std::string_view) override { return none(); }
  Result destroy(std::string_view) override { return none(); }
  Result move(std::string_view, Point) override { return none(); }
  Result resize(std::string_view, std::uint32_t, std::uint32_t) override { return none(); }
  std::expected<bool, Error> visible(std::string_view) override { return false; }
  std::expected<Point, Error> outer_position(std::string_view) override { return none(); }
  Result set_title(std::string_view, const std::string&) override { return none(); }
  Result set_pointer_passthrough(std::string_view, bool) override { return none(); }
  Result focus(std::string_view) override { return none(); }
  std::expected<bool, Error> has_focus(std::string_view) override { return false; }
  // Success holding an empty optional: there is no sample to give, which callers can tell apart
  // from a failed read.
  std::expected<std::optional<std::array<double, 2>>, Error> sample_bar_pointer(std::string_view) override {
    return std::optional<std::array<double, 2>>{};
  }
  Result emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
  Result emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override { return {}; }
  Result attach_bar(std::string_view) override { return none(); }
  Result apply_input_shape(std::string_view, std::vector<Rect>) override { return none(); }
  std::vector<MonitorInfo> query_monitor_inventory() override { return {}; }
  Result move_bar(std::string_view, std::int32_t, std::int32_t, bool, std::uint32_t) override { return none(); }
  Result schedule_appbar_update(std::string_view, std::optional<platform::AppBarDock>, std::optional<Point>) override {
    return none();
  }
  Result schedule_window_level_update(std::string_view, platform::WindowLevel) override { return none(); }
  bool fullscreen_yield_active() override { return false; }
  bool clear_fullscreen_yield_active() override { return false; }

 private:
  // Returns the bare `std::unexpected`, which converts both to `Result` and to
  // `std::expected<Point, Error>`, so a single helper serves both kinds of signature.
  static std::unexpected<Error> none() { return platform::fail("no display: this program has no windows"); }
};

}  // namespace

std::unique_ptr<SurfaceFramework> make_headless_framework() { return std::make_unique<HeadlessFramework>(); }

}  // namespace plivor::app::surfaces
