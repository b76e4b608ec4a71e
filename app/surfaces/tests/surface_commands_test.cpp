#include "app/surfaces/surface_commands.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;

struct SurfaceCommands : ::testing::Test {
  testing::FakeFramework fw;
  host::StateRegistry state;
  std::shared_ptr<SurfaceManager> manager = std::make_shared<SurfaceManager>("t", std::nullopt, fw, nullptr);
  commands::Dispatcher dispatcher{{}};

  SurfaceCommands() {
    state.manage(manager);
    bind_surface_commands(dispatcher);
  }

  commands::CommandResult call(std::string window, std::string command, json args = json::object()) {
    std::optional<commands::CommandResult> answer;
    host::Invocation inv{command, window, std::move(args), false, &state,
                         [&](commands::CommandResult r) { answer = std::move(r); }};
    EXPECT_TRUE(dispatcher.invoke(inv));
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
};

TEST_F(SurfaceCommands, SurfaceContextIsInCssPixelsOfTheEffectiveMonitor) {
  EXPECT_EQ(call("bar", "get_surface_context").error(), "monitor selection is not initialized");
  fw.monitors = {testing::monitor("m", {0, 0, 2560, 1400}, 1.5, true)};
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  EXPECT_EQ(call("settings", "get_surface_context")->dump(),
            R"({"role":"settings","workAreaWidth":1706.6666666666667,"workAreaHeight":933.3333333333334,"settingsOpen":false})");
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.settings_group = "legal"; }));
  EXPECT_TRUE((*call("settings", "get_surface_context"))["settingsOpen"].get<bool>());
  EXPECT_EQ(call("Bar", "get_surface_context").error(), "unknown surface label `Bar`");
}

TEST_F(SurfaceCommands, InputShapesArePostedAndAnsweredAtOnce) {
  fw.queue_posts = true;
  EXPECT_EQ(*call("bar", "set_input_shape", {{"rects", json::array({json::array({0, 0, 10, 10}),
                                                                   {{"x", -1}, {"y", 2}, {"w", 3}, {"h", 4}, {"z", 0}}})}}),
            nlohmann::ordered_json());
  EXPECT_EQ(*call("bar", "set_input_shape", {{"rects", json::array()}}), nlohmann::ordered_json());
  EXPECT_TRUE(fw.shapes.empty());  // not applied until the main loop runs
  EXPECT_EQ(fw.drain(), 2u);
  ASSERT_EQ(fw.shapes.size(), 2u);
  EXPECT_EQ(fw.shapes[0].second, (std::vector<Rect>{{0, 0, 10, 10}, {-1, 2, 3, 4}}));
  EXPECT_TRUE(fw.shapes[1].second.empty());

  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array({{{"x", 0}, {"y", 0}, {"w", -1}, {"h", 1}}})}})
                  .error()
                  .starts_with("invalid args `rects` for command `set_input_shape`: "));
  EXPECT_EQ(call("bar", "set_input_shape", {{"rects", 3}}).error(),
            "invalid args `rects` for command `set_input_shape`: invalid type: integer `3`, expected a sequence");
  // A shaping that fails later is only logged; the page already has its answer.
  fw.failing = {"shape"};
  logging::ScopedCapture capture;
  EXPECT_TRUE(call("overlay", "set_input_shape", {{"rects", json::array()}}));
  fw.drain();
  EXPECT_EQ(capture.find("plivor::surfaces", "failed to update the Windows input shape; pointer input may be routed incorrectly").size(), 1u);
  fw.refuse_posts = true;
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array()}}).error().starts_with("failed to schedule the Windows input-shape update: "));
}

TEST_F(SurfaceCommands, ReadinessAndClose) {
  EXPECT_EQ(call("bar", "surface_ready").error(),
            "invalid args `devicePixelRatio` for command `surface_ready`: command surface_ready missing required key devicePixelRatio");
  EXPECT_TRUE(call("bar", "surface_ready", {{"devicePixelRatio", -2}}));
  EXPECT_TRUE(*manager->is_surface_ready(SurfaceKind::bar));
  EXPECT_EQ(call("overlay", "close_surface").error(), "persistent surface `overlay` cannot be closed");
  EXPECT_TRUE(call("notifications", "close_surface"));
  EXPECT_TRUE(call("bar", "close_settings"));
}

TEST_F(SurfaceCommands, NoticeArgumentsAreChecked) {
  EXPECT_TRUE(call("bar", "show_notice", {{"key", ""}}).error().starts_with("invalid args `key` for command `show_notice`"));
  EXPECT_TRUE(call("bar", "show_notice", {{"key", "a"}, {"ttlMs", 60001}}).error().starts_with("invalid args `ttlMs`"));
  fw.monitors = {testing::monitor("m", {0, 0, 800, 600}, 1.0, true)};
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  EXPECT_TRUE(call("bar", "show_notice", {{"key", "a"}, {"ttlMs", nullptr}}));
  EXPECT_EQ(manager->with_state([](SurfaceState& s) { return s.pending_notice->ttl_ms; }).value(), 3000u);
}

}  // namespace
}  // namespace plivor::app::surfaces
