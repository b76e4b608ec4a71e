#include "app/platform/surface_window.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>

#include "app/platform/tests/platform_fixture.hpp"
#include "core/runtime/runtime.hpp"

namespace {

using namespace plivor::app::platform;
using plivor::config::SettingsWindowConfig;
using fakes::PlatformTest;

class FakeSurfaceHost : public SurfaceHost {
 public:
  std::vector<std::string> calls;
  std::set<std::string> windows{"bar", "overlay", "settings"};
  bool shown = true;
  bool has_window(std::string_view l) override { return windows.contains(std::string(l)); }
  Result show(std::string_view l) override { return op("show", l); }
  Result hide(std::string_view l) override { return op("hide", l); }
  Result conceal(std::string_view l) override { return op("conceal", l); }
  Result move(std::string_view l, Point p) override {
    return op("move " + std::to_string(p.x) + "," + std::to_string(p.y), l);
  }
  Result resize(std::string_view l, std::uint32_t w, std::uint32_t h) override {
    return op("resize " + std::to_string(w) + "x" + std::to_string(h), l);
  }
  Result resize_logical(std::string_view l, double w, double h) override {
    return op("logical " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)), l);
  }
  std::expected<bool, Error> visible(std::string_view) override { return shown; }

 private:
  Result op(const std::string& what, std::string_view label) {
    if (!has_window(label)) return fail("no window `" + std::string(label) + "`");
    calls.push_back(what + " " + std::string(label));
    return {};
  }
};

MonitorInfo monitor(double scale, Rect work) {
  MonitorInfo m;
  m.scale_factor = scale;
  m.work_area = work;
  return m;
}

TEST(SettingsPlacement, SizeMinimumScaleAndSavedPositions) {
  const MonitorInfo m15 = monitor(1.5, {0, 0, 1920, 1040});
  SettingsWindowConfig small{500, 300, std::nullopt, std::nullopt};
  auto p = settings_placement(monitor(1.0, {0, 0, 1920, 1040}), small);
  EXPECT_EQ(p.logical_width, 640u);
  EXPECT_EQ(p.logical_height, 480u);
  p = settings_placement(m15, SettingsWindowConfig{});
  EXPECT_EQ(p.width, 1440u);
  EXPECT_EQ(p.height, 1020u);
  EXPECT_EQ(p.position, (Point{240, 10}));

  const MonitorInfo m1 = monitor(1.0, {0, 0, 1920, 1040});
  struct Saved {
    std::int32_t x, y;
    Point at;
  };
  const Point centred{480, 180};  // 960 x 680 in 1920 x 1040
  const Saved cases[] = {
      {100, 100, {100, 100}},   {1856, 0, {1856, 0}},  // 64 px still inside
      {1857, 0, centred},       {0, -1, centred},      {0, 1008, {0, 1008}},
      {0, 1009, centred},       {-896, 0, {-896, 0}},  // 64 px at the left edge
      {-897, 0, centred},
  };
  for (const Saved& s : cases)
    EXPECT_EQ(settings_placement(m1, SettingsWindowConfig{960, 680, s.x, s.y}).position, s.at) << s.x << "," << s.y;
  EXPECT_EQ(settings_placement(monitor(1.0, {10, 20, 600, 400}), SettingsWindowConfig{}).position, (Point{10, 20}));
}

TEST(BarPosition, OffsetAwayFromTheEdge) {
  EXPECT_EQ(bar_position(0, 0, false, 40), (Point{0, -40}));
  EXPECT_EQ(bar_position(0, 1040, true, 40), (Point{0, 1080}));
  EXPECT_EQ(bar_position(0, 2147483640, true, 40), (Point{0, 2147483647}));
}

class Surfaces : public PlatformTest {
 protected:
  FakeSurfaceHost host;
  SurfaceWindows surfaces{backend, host, platform.native, platform.shaping};
  plivor::runtime::Runtime runtime{{1, 1}};

  Result run(boost::asio::awaitable<Result> task) {
    std::promise<Result> done;
    auto future = done.get_future();
    boost::asio::co_spawn(runtime.executor(), std::move(task), [&](std::exception_ptr, Result r) { done.set_value(r); });
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) backend.pump();
    return future.get();
  }
};

TEST_F(Surfaces, OperationsInTheirOrderWithTheirTexts) {
  ASSERT_TRUE(surfaces.set_surface_concealed("overlay", false));
  ASSERT_TRUE(surfaces.move_bar_surface("bar", 0, 0, false, 40));
  EXPECT_EQ(platform.native.bar_anchor(), (Point{0, -40}));
  ASSERT_TRUE(surfaces.place_settings_surface("settings", monitor(1.0, {0, 0, 1920, 1040}), SettingsWindowConfig{}));
  ASSERT_TRUE(surfaces.wake_settings_webview("bar", true));  // not the settings window: nothing
  EXPECT_EQ(host.calls, (std::vector<std::string>{"conceal overlay", "move 0,-40 bar", "move 480,180 settings",
                                                  "logical 960x680 settings"}));
  auto missing = surfaces.hide_surface_window("notifications");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full_text(), "failed to hide surface window: no window `notifications`");
  EXPECT_EQ(*surfaces.read_surface_visibility("notifications"), Visibility::absent);
  EXPECT_EQ(*surfaces.read_surface_visibility("settings"), Visibility::visible);
}

TEST_F(Surfaces, WaitingOperationsAnswerThroughTheWindowThread) {
  host.calls.clear();
  EXPECT_TRUE(run(surfaces.schedule_surface_placement("overlay", "overlay", {10, 20, 300, 200})));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"resize 300x200 overlay", "move 10,20 overlay"}));
  auto failed = run(surfaces.conceal_transient_surface("notifications"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed to conceal surface before replacement: no window `notifications`");

  // The loop stops and drops what waits.
  std::promise<Result> done;
  auto future = done.get_future();
  boost::asio::co_spawn(runtime.executor(), surfaces.conceal_transient_surface("overlay"),
                        [&](std::exception_ptr, Result r) { done.set_value(r); });
  while (backend.queued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  backend.drop_queue();
  auto dropped = future.get();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message(), "transient surface concealment callback was dropped");
}

}  // namespace
