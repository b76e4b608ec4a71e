// A scripted framework for the surface tests: windows by label with their visibility, an event
// recorder, a main thread that runs posted work inline or queues it, and a scripted platform
// (monitors, the bar's attachment and input shapes, failures on demand).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "app/surfaces/framework.hpp"

namespace plivor::app::surfaces::testing {

struct FakeWindow {
  WindowSpec spec;
  bool visible = false;
  bool concealed = false;
  bool passthrough = false;
  Point position;
  std::uint32_t width = 0, height = 0;
};

struct Emitted {
  std::string event;
  nlohmann::ordered_json payload;
  std::string target;  // empty: every window
};

class FakeFramework : public SurfaceFramework {
 public:
  FakeFramework();

  bool has_window(std::string_view label) override;
  bool on_main_thread() override { return main_thread; }
  bool post_to_main(std::function<void()> fn) override;
  std::optional<WindowSpec> configured_window(std::string_view label) override;
  Result build_window(const WindowSpec& spec) override;
  Result show(std::string_view label) override;
  Result hide(std::string_view label) override;
  Result conceal(std::string_view label) override;
  Result load_page(std::string_view label) override;  // logged as "load:<label>"
  Result destroy(std::string_view label) override;
  Result move(std::string_view label, Point p) override;
  Result resize(std::string_view label, std::uint32_t w, std::uint32_t h) override;
  std::expected<bool, Error> visible(std::string_view label) override;
  std::expected<Point, Error> outer_position(std::string_view label) override;
  Result set_title(std::string_view label, const std::string& title) override;
  Result set_pointer_passthrough(std::string_view label, bool passthrough) override;
  Result focus(std::string_view label) override;
  std::expected<bool, Error> has_focus(std::string_view label) override;
  std::expected<std::optional<std::array<double, 2>>, Error> sample_bar_pointer(std::string_view label) override;
  std::optional<std::uint64_t> pointer_activity() override {
    std::lock_guard lock(mutex);
    return activity;
  }
  void on_pointer_activity(std::function<void()> listener) override {
    std::lock_guard lock(mutex);
    activity_listener = std::move(listener);
  }
  // The pointer moved: the count grows to `now` and the listener is told, as the hook thread does.
  void pointer_moved(std::uint64_t now) {
    std::function<void()> listener;
    {
      std::lock_guard lock(mutex);
      activity = now;
      listener = activity_listener;
    }
    if (listener) listener();
  }
  Result emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Result emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;
  Result attach_bar(std::string_view label) override;
  Result apply_input_shape(std::string_view label, std::vector<Rect> rects) override;
  Result apply_painted_shape(std::string_view label, std::vector<Rect> parts, std::optional<PaintMark> mark) override {
    std::lock_guard lock(mutex);
    painted.emplace_back(std::string(label), std::move(parts));
    marks.push_back(mark);
    return {};
  }
  void apply_fill(std::string_view label, std::optional<std::uint32_t> rgb) override {
    std::lock_guard lock(mutex);
    fills.emplace_back(std::string(label), rgb);
  }
  std::vector<MonitorInfo> query_monitor_inventory() override { return monitors; }
  Result move_bar(std::string_view label, std::int32_t x, std::int32_t y, bool downward, std::uint32_t offset) override;
  Result schedule_appbar_update(std::string_view label, std::optional<platform::AppBarDock> dock,
                                std::optional<Point> position) override;
  Result schedule_window_level_update(std::string_view label, platform::WindowLevel level) override;
  bool fullscreen_yield_active() override { return fullscreen; }
  bool clear_fullscreen_yield_active() override { return std::exchange(fullscreen, false); }
  void snapshot(std::string_view label, std::function<void(std::expected<std::string, std::string>)> done) override;
  std::expected<double, Error> scale_factor(std::string_view label) override;
  // "inner_size", "position" and "unminimize" in `failing`: that read or step fails.
  std::expected<platform::SurfaceSize, Error> inner_size(std::string_view label) override;
  Result unminimize(std::string_view label) override;
  // "identity" in `failing`: the web engine never confirms; "identity-later": the answer waits in
  // `identity_answers` until the test gives it, as the web engine answers once the page runs.
  void install_provider_identity(std::string_view label, const std::string& provider_origin,
                                 std::function<void(Result)> done) override;

  // Runs queued main-thread work; how many ran.
  std::size_t drain();
  std::vector<std::string> events() const;  // names in order
  // The window operations in order ("conceal:bar", "resize:bar", "move:bar", "show:bar",
  // "focus:bar", "hide:x", "appbar:bar", "level:bar:Panel") with the events as "emit:<event>".
  std::vector<std::string> log() const;

  // Script.
  bool main_thread = true;    // the caller is the main thread: posted work runs inline
  bool queue_posts = false;   // posted work waits for drain()
  bool refuse_posts = false;  // post_to_main fails
  // Operations that fail: "build", "hide", "show", "conceal", "move", "resize", "focus",
  // "has_focus", "appbar", "level", "attach", "shape", "emit:<event>" (once).
  std::set<std::string> failing;
  std::vector<std::function<void(Result)>> identity_answers;
  std::string focused;  // the label holding the keyboard focus
  // The pointer over the bar (none: elsewhere); "sample" in `failing` fails every sample.
  std::optional<std::array<double, 2>> pointer;
  std::optional<std::uint64_t> activity;  // what pointer_activity answers
  std::function<void()> activity_listener;
  int samples = 0;                        // sample_bar_pointer calls
  std::vector<MonitorInfo> monitors;
  // What a snapshot of a window gives: the PNG, or "snapshot" in `failing` fails it; with
  // `snapshot_held` the answer waits in `held_snapshots` (a web view that never completes).
  std::string snapshot_png;
  bool snapshot_held = false;
  std::vector<std::function<void(std::expected<std::string, std::string>)>> held_snapshots;
  double scale = 1.0;  // "scale" in `failing`: the window cannot say

  // Record.
  mutable std::mutex mutex;
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<Emitted> emitted;
  std::vector<std::pair<std::string, std::vector<Rect>>> shapes;
  std::vector<std::pair<std::string, std::vector<Rect>>> painted;
  std::vector<std::optional<PaintMark>> marks;
  std::vector<std::pair<std::string, std::optional<std::uint32_t>>> fills;
  struct AppBarUpdate {
    std::string label;
    std::optional<platform::AppBarDock> dock;
    std::optional<Point> position;
  };
  std::vector<AppBarUpdate> appbar_updates;
  std::vector<std::pair<std::string, platform::WindowLevel>> level_updates;
  bool fullscreen = false;
  std::vector<std::string> operations;
  int attachments = 0;
  int builds = 0;
  std::deque<std::function<void()>> queued;
};

MonitorInfo monitor(std::string id, Rect work, double scale = 1.0, bool primary = false);

}  // namespace plivor::app::surfaces::testing
