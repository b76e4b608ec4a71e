#include "app/platform/input_shape.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/platform/tests/fake_platform.hpp"
#include "core/logging/capture.hpp"

namespace {

using namespace plivor::app::platform;
using fakes::FakeBackend;
namespace logging = plivor::logging;

TEST(HitTest, EdgesScaleAndSaturation) {
  struct Case {
    std::vector<Rect> rects;
    double scale;
    Point client;
    bool inside;
  };
  const std::vector<Rect> r96{{10, 0, 20, 8}};
  const std::vector<Rect> r144{{1, 0, 3, 2}};
  const Case cases[] = {
      {r96, 1.0, {10, 0}, true},      {r96, 1.0, {29, 7}, true},   {r96, 1.0, {30, 0}, false},
      {r96, 1.0, {10, 8}, false},     {r96, 1.0, {9, 0}, false},   {r144, 1.5, {1, 0}, true},
      {r144, 1.5, {5, 2}, true},      {r144, 1.5, {6, 0}, false},  {r144, 1.5, {1, 3}, false},
      {r144, 1.5, {0, 0}, false},     {{{1, 0, 0, 2}}, 1.5, {1, 0}, true},
      {{{1, 0, 0, 2}}, 1.5, {2, 0}, false},
      {{{-5, 0, 10, 10}}, 1.0, {-3, 2}, true},
      {{{0, 0, 10, 10}, {5, 5, 10, 10}}, 1.0, {12, 12}, true},
      {{{-2147483647, 0, 4294967295u, 10}}, 2.0, {2147483000, 5}, true},
      {{}, 1.0, {0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit_test(c.rects, c.client, c.scale), c.inside) << c.client.x << "," << c.client.y << " @" << c.scale;
}

TEST(ClickThroughShape, CoversWhatTheHitTestTakes) {
  struct Case {
    std::vector<Rect> rects;
    double scale;
    InputShape shape;
  };
  const Case cases[] = {
      {{}, 1.0, no_input},
      {{{10, 0, 20, 8}, {40, 2, 6, 6}}, 1.0, std::vector<Rect>{{10, 0, 20, 8}, {40, 2, 6, 6}}},
      {{{1, 0, 3, 2}}, 1.5, std::vector<Rect>{{1, 0, 5, 3}}},
      {{{1, 0, 0, 2}}, 1.5, std::vector<Rect>{{1, 0, 1, 3}}},
      {{{2, 0, 0, 2}, {0, 0, 4, 0}}, 1.0, no_input},  // nothing to press
  };
  for (const Case& c : cases) EXPECT_EQ(click_through_shape(c.rects, c.scale), c.shape) << c.rects.size() << " @" << c.scale;
}

class Shaping : public ::testing::Test {
 protected:
  void SetUp() override { bar = backend.add_window("bar", {.scale = 1.0, .origin = {100, 0}}); }
  void TearDown() override { (void)shaping.release_input_shaping(); }

  // Serves the window thread until `done`, at most 5 s.
  template <class F>
  bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!backend.pump()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  fakes::FakeHookSource* hook() {
    std::unique_lock lock(backend.hook_mutex);
    backend.hook_changed.wait_for(lock, std::chrono::seconds(5), [&] { return backend.hook != nullptr; });
    return backend.hook;
  }

  FakeBackend backend;
  InputShaping shaping{backend};
  NativeWindow bar = 0;
};

TEST_F(Shaping, ClickThroughUntilRectsThenThePointerDecides) {
  backend.pointer = {115, 4};
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  EXPECT_EQ(backend.window(bar).shape, no_input);  // no rectangles yet: everything falls through

  logging::ScopedCapture capture;
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{10, 0, 20, 8}}));
  EXPECT_EQ(backend.window(bar).shape, whole_window_input);
  auto applied = capture.find(std::string(hit_test_target), "input shape applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].level, logging::Level::debug);  // applied again on every resize
  EXPECT_EQ(applied[0].fields.dump(), R"({"hwnd":100,"rect_count":1,"dpi":96,"scale_factor":1.0})");

  // The hook thread sees the pointer leave the rectangle and hands the switch to the bar; the
  // rectangle itself keeps taking presses, so one that beats the next switch is not lost.
  hook()->push({140, 4});
  const InputShape rect_only = std::vector<Rect>{{10, 0, 20, 8}};
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == rect_only; }));
  hook()->push({112, 1});
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == whole_window_input; }));
}

TEST_F(Shaping, AWarpedPointerIsFollowedWhenTheBarsSampleSeesIt) {
  backend.pointer = {115, 4};
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{10, 0, 20, 8}}));
  ASSERT_EQ(backend.window(bar).shape, whole_window_input);
  fakes::FakeHookSource* source = hook();
  // A sample where the thread last saw the pointer wakes nobody: at rest the thread sleeps.
  shaping.notice_pointer({115, 4});
  EXPECT_EQ(source->nudges(), 0u);
  // A warp sends no input event; the next sample wakes the thread, which follows the pointer.
  backend.warp({140, 4});
  shaping.notice_pointer({140, 4});
  EXPECT_EQ(source->nudges(), 1u);
  const InputShape rect_only = std::vector<Rect>{{10, 0, 20, 8}};
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == rect_only; }));
  shaping.notice_pointer({140, 4});
  EXPECT_EQ(source->nudges(), 1u);
  // Without a hook thread a sample goes nowhere.
  ASSERT_TRUE(shaping.release_input_shaping());
  shaping.notice_pointer({1, 1});
}

TEST_F(Shaping, PointerEventsTellTheActivityListenerAndAWarpDoesNot) {
  backend.pointer = {115, 4};
  std::atomic<int> told{0};
  shaping.on_pointer_activity([&] { ++told; });
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{10, 0, 20, 8}}));
  fakes::FakeHookSource* source = hook();
  const auto before = shaping.pointer_activity();
  ASSERT_TRUE(before);
  source->push({140, 4});
  EXPECT_TRUE(pump_until([&] { return told.load() == 1; }));
  EXPECT_EQ(shaping.pointer_activity(), *before + 1);
  // A warp is followed, but it is no pointer activity: the listener hears nothing.
  backend.warp({112, 1});
  shaping.notice_pointer({112, 1});
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == whole_window_input; }));
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(shaping.pointer_activity(), *before + 1);
}

// A pointer that jumps onto the bar (a warp, a tap) sends no pointer event, but it enters the
// bar: whoever waits for the pointer hears of it, and input shaping follows it.
TEST_F(Shaping, APointerThatEntersTheBarOrJumpsOverItWithoutAnEventIsFollowed) {
  backend.pointer = {140, 4};
  std::atomic<int> told{0};
  shaping.on_pointer_activity([&] { ++told; });
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{10, 0, 20, 8}}));
  const InputShape rect_only = std::vector<Rect>{{10, 0, 20, 8}};
  ASSERT_EQ(backend.window(bar).shape, rect_only);
  fakes::FakeHookSource* source = hook();
  EXPECT_EQ(source->watched(), bar);
  const auto before = shaping.pointer_activity();
  ASSERT_TRUE(before);
  backend.warp({112, 1});
  source->push_crossing({112, 1});
  EXPECT_TRUE(pump_until([&] { return told.load() == 1; }));
  EXPECT_EQ(shaping.pointer_activity(), *before + 1);
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == whole_window_input; }));
  // A jump out of the rectangle, still over the bar, lets clicks through again.
  backend.warp({140, 4});
  source->push_crossing({140, 4});
  EXPECT_TRUE(pump_until([&] { return backend.window(bar).shape == rect_only && told.load() == 2; }));
  EXPECT_EQ(shaping.pointer_activity(), *before + 2);
  EXPECT_EQ(source->nudges(), 0u);  // nobody had to ask
}

TEST_F(Shaping, StaleAndForeignRequestsChangeNothing) {
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  const NativeWindow other = backend.add_window("overlay");
  auto refused = shaping.apply_input_shape("overlay", {{0, 0, 10, 10}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "input shaping is not installed for this window");
  // A request computed for an older generation is not even sent.
  auto stale = shaping.request_input_style(bar, {InputStyleRequest::Kind::force_interactive, {}, 9999});
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(backend.queued(), 0u);
  // A hand-off that finds no request answers success and changes nothing.
  EXPECT_TRUE(shaping.handle_input_style_message(bar));
  EXPECT_EQ(backend.window(bar).shape, no_input);
  EXPECT_EQ(backend.window(other).shape, whole_window_input);
}

TEST_F(Shaping, ARunOfFailuresLogsOnceAndItsRecoveryOnce) {
  logging::ScopedCapture capture;
  for (int i = 0; i < 10; ++i) shaping.report_click_through_update(std::unexpected(Error("boom")));
  shaping.report_click_through_update({});
  shaping.report_click_through_update({});
  EXPECT_EQ(capture.find(std::string(hit_test_target),
                         "regional click-through update failed; pointer input may be routed incorrectly until "
                         "the next mouse event")
                .size(),
            1u);
  EXPECT_EQ(
      capture.find(std::string(hit_test_target), "regional click-through recovered after a pointer-watch update failure")
          .size(),
      1u);
}

TEST_F(Shaping, AFailedRefreshHoldsTheBarFullyInteractive) {
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  backend.fail_next("cursor", "no pointer");
  auto refreshed = shaping.refresh_input_routing();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().full_text(),
            "pointer routing could not be refreshed; plivor was held fully interactive instead of retaining "
            "stale click-through: failed to read the pointer position: no pointer");
  EXPECT_EQ(backend.window(bar).shape, whole_window_input);
}

TEST_F(Shaping, ReleaseRestoresTheEarlierRegionAndRepeats) {
  const InputShape earlier = std::vector<Rect>{{0, 0, 5, 5}};
  backend.window(bar).shape = earlier;
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  auto again = shaping.install_input_shaping(bar);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the input-shape pointer watch is already installed");
  ASSERT_TRUE(shaping.release_input_shaping());
  EXPECT_EQ(backend.window(bar).shape, earlier);
  EXPECT_FALSE(shaping.attached_window());
  EXPECT_TRUE(shaping.release_input_shaping());  // nothing left: still fine
}

TEST_F(Shaping, AHookThatCannotStartLeavesNothingBehind) {
  backend.hook_open_failure = "no XInput 2";
  auto installed = shaping.install_input_shaping(bar);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "failed to install the input-shape pointer watch: no XInput 2");
  EXPECT_FALSE(shaping.attached_window());
  backend.hook_open_failure.clear();
  EXPECT_TRUE(shaping.install_input_shaping(bar));
}

TEST_F(Shaping, ReleaseOnTheWindowThreadServesAWaitingHandOff) {
  ASSERT_TRUE(shaping.install_input_shaping(bar));
  ASSERT_TRUE(shaping.apply_input_shape("bar", {{0, 0, 1000, 100}}));
  backend.pointer = {2000, 500};
  hook()->push({150, 50});  // inside: the hook asks for the interactive form and waits
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (backend.queued() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(backend.queued(), 0u);
  logging::ScopedCapture capture;
  EXPECT_TRUE(shaping.release_input_shaping());
  // Served, not timed out: the hook's update did not fail.
  for (const auto& e : capture.events()) EXPECT_NE(e.level, logging::Level::error) << e.message;
  EXPECT_EQ(backend.window(bar).shape, whole_window_input);
}

}  // namespace
