/*
 * Drives the page commands through a dispatcher, as a window's page would, against a fake
 * framework that records window work instead of doing it. Each command runs on behalf of a window
 * label and reaches the one surface manager registered in the state, so a test can change the
 * config or the manager's state between calls and see it in the next answer. The checks cover the
 * answers and exact error texts, then what the fake recorded: events sent, input shapes, painted
 * regions and held notices. Input shapes applied off the main thread reach the fake only when its
 * queue is drained.
 */
#include "app/surfaces/surface_commands.hpp"

#include <gtest/gtest.h>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "core/logging/capture.hpp"
#include "app/commands/tests/call_now.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;

// The manager holds a reference to `fw` and a callback that reads `config`, so both are declared
// before it and outlive it. The callback hands out `config` as it is at the time of the call,
// which is why a test may edit the member after the manager was built.
struct SurfaceCommands : ::testing::Test {
  testing::FakeFramework fw;
  host::StateRegistry state;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  std::shared_ptr<SurfaceManager> manager =
      std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; });
  commands::Dispatcher dispatcher{{}};

  SurfaceCommands() {
    state.manage(manager);
    bind_surface_commands(dispatcher);
  }

  // `window` is the label of the window the command comes from, and several commands act on that
  // window. A refused command comes back as an error text rather than as an exception.
  commands::CommandResult call(std::string window, std::string command, json args = json::object()) {
    return commands::testing::call_now(dispatcher, state, window, std::move(command), std::move(args));
  }
};

TEST_F(SurfaceCommands, SurfaceContextIsInCssPixelsOfTheEffectiveMonitor) {
  // No monitor has been selected yet, so there is no work area to report and the command fails
  // instead of answering with zeros.
  EXPECT_EQ(call("bar", "get_surface_context").error(), "monitor selection is not initialized");
  fw.monitors = {testing::monitor("m", {0, 0, 2560, 1400}, 1.5, true)};
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  // The sizes are divided by the monitor's scale: 2560 / 1.5 is 1706.67 and 1400 / 1.5 is 933.33.
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(call("settings", "get_surface_context")->dump(),
            R"({"role":"settings","workAreaWidth":1706.6666666666667,"workAreaHeight":933.3333333333334,"settingsOpen":false,"composited":false})");
  // No settings window is built here: an open settings group alone makes `settingsOpen` true.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.settings_group = "legal"; }));
  EXPECT_TRUE((*call("settings", "get_surface_context"))["settingsOpen"].get<bool>());
  EXPECT_EQ(call("Bar", "get_surface_context").error(), "unknown surface label `Bar`");
}

// The bar is placed in the monitor's work area, its own strip included; the other windows lay
// themselves out in what its reservation leaves, and hear of it when that changes.
TEST_F(SurfaceCommands, WindowsBesideAReservingBarAreGivenTheWorkAreaItLeaves) {
  // At scale 1.0 physical and CSS pixels are the same, so the dock rectangles below can be
  // compared with the reported heights directly.
  fw.monitors = {testing::monitor("m", {0, 0, 1920, 1080}, 1.0, true)};
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  // The bar's window is built too, so that its absence from the told windows shows it is left out
  // on purpose and not merely missing.
  for (const char* label : {"bar", "overlay", "notifications"}) {
    WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(fw.build_window(spec));
  }
  const auto height = [&](const char* window) { return (*call(window, "get_surface_context"))["workAreaHeight"].get<double>(); };
  // Returns the targets told since the last call and empties the record, so each announcement must
  // be followed by exactly one call before the next is judged.
  const auto told = [&] {
    std::vector<std::string> out;
    for (const auto& e : fw.emitted)
      if (e.event == "surface-context-changed") out.push_back(e.target);
    fw.emitted.clear();
    return out;
  };
  const auto dock = [&](std::optional<Rect> rect) {
    ASSERT_TRUE(manager->with_state([&](SurfaceState& s) { s.bar_dock_rect = rect; }));
  };
  // The dock starts at y 1018 on the default bottom edge, so the 1018 pixels above it are what the
  // other windows get. The gap below the dock counts as reserved as well.
  dock(Rect{760, 1018, 400, 52});
  EXPECT_EQ(height("bar"), 1080.0);
  EXPECT_EQ(height("notifications"), 1018.0);
  EXPECT_TRUE(announce_work_area(*manager));
  EXPECT_TRUE(told().empty());  // what they were given is still so
  // One step of a sequence, not an independent case: whether an event is expected depends on the
  // height the step before left behind.
  struct Case {
    const char* what;
    config::BarPosition edge;
    config::LayoutBehavior behavior;
    std::optional<Rect> dock;
    double height;  // what the notifications window is given
  };
  using enum config::LayoutBehavior;
  // For a bottom bar the height left is the dock's top edge, such as 1000. For a top bar it is
  // what lies under the dock: 1080 - (10 + 40) = 1030. A floating or autohiding bar, an unmeasured
  // one, or a dock at x 2000 on a monitor 1920 wide reserves nothing, which gives the full 1080.
  const std::vector<Case> cases{
      {"a taller bar", config::BarPosition::bottom, reserve, Rect{760, 1000, 400, 70}, 1000.0},
      {"the same again", config::BarPosition::bottom, reserve, Rect{760, 1000, 400, 70}, 1000.0},
      {"a bar at the top", config::BarPosition::top, reserve, Rect{760, 10, 400, 40}, 1030.0},
      {"a floating bar", config::BarPosition::top, floating, Rect{760, 10, 400, 40}, 1080.0},
      {"an autohiding bar", config::BarPosition::bottom, autohide, Rect{760, 1018, 400, 52}, 1080.0},
      {"a bar not measured yet", config::BarPosition::bottom, reserve, std::nullopt, 1080.0},
      {"a dock off the monitor", config::BarPosition::bottom, reserve, Rect{2000, 1018, 400, 52}, 1080.0},
      {"back to the first", config::BarPosition::bottom, reserve, Rect{760, 1018, 400, 52}, 1018.0},
  };
  double before = 1018.0;
  for (const auto& c : cases) {
    config.layout.position = c.edge;
    config.layout.behavior = c.behavior;
    dock(c.dock);
    ASSERT_TRUE(announce_work_area(*manager)) << c.what;
    // The windows hear of it only when the height differs from the last step. Going from 1030 to
    // 1080 for the floating bar tells both; the next three steps stay at 1080 and tell nobody; the
    // return to 1018 tells both again.
    const auto want = c.height == before ? std::vector<std::string>{} : std::vector<std::string>{"overlay", "notifications"};
    EXPECT_EQ(told(), want) << c.what;
    EXPECT_EQ(height("notifications"), c.height) << c.what;
    EXPECT_EQ(height("bar"), 1080.0) << c.what;
    before = c.height;
  }
  // A window that cannot hear of it is an error of the announcement.
  dock(Rect{760, 900, 400, 52});
  // The dock has just moved from 1018 to 900, because an unchanged area would send nothing and so
  // could not fail.
  fw.failing = {"emit:surface-context-changed"};
  EXPECT_TRUE(announce_work_area(*manager).error().full_text().starts_with("failed to tell the windows of the new work area"));
}

TEST_F(SurfaceCommands, InputShapesArePostedAndAnsweredAtOnce) {
  // Called off the main thread they are posted there; on it (the page's message) applied at once.
  fw.main_thread = false;
  // Posted tasks now wait in the fake until `drain()`, which runs them and returns how many there
  // were.
  fw.queue_posts = true;
  // A rectangle may be an array of x, y, width and height or an object with those keys. An unknown
  // key such as `z` is ignored and a negative position is kept. The answer is a JSON null.
  EXPECT_EQ(*call("bar", "set_input_shape", {{"rects", json::array({json::array({0, 0, 10, 10}),
                                                                   {{"x", -1}, {"y", 2}, {"w", 3}, {"h", 4}, {"z", 0}}})}}),
            nlohmann::ordered_json());
  EXPECT_EQ(*call("bar", "set_input_shape", {{"rects", json::array()}}), nlohmann::ordered_json());
  EXPECT_TRUE(fw.shapes.empty());  // not applied until the main loop runs
  EXPECT_EQ(fw.drain(), 2u);
  ASSERT_EQ(fw.shapes.size(), 2u);
  EXPECT_EQ(fw.shapes[0].second, (std::vector<Rect>{{0, 0, 10, 10}, {-1, 2, 3, 4}}));
  EXPECT_TRUE(fw.shapes[1].second.empty());
  EXPECT_TRUE(fw.painted.empty());  // only a report that tells what it draws paints
  // What the bar draws comes with its input regions and is applied with them.
  EXPECT_EQ(*call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", json::array({json::array({1, 2, 3, 4})})}}),
            nlohmann::ordered_json());
  // One task carries both the shape and the painted regions, so the two cannot be applied apart.
  EXPECT_EQ(fw.drain(), 1u);
  ASSERT_EQ(fw.painted.size(), 1u);
  EXPECT_EQ(fw.painted[0], (std::pair<std::string, std::vector<Rect>>{"bar", {{1, 2, 3, 4}}}));
  EXPECT_EQ(fw.shapes.size(), 3u);
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", 3}})
                  .error()
                  .starts_with("invalid args `painted` for command `set_input_shape`: "));
  // With the colour it draws them with, which the window shows where its page has not drawn yet.
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", json::array()}, {"fill", "#1A2b3c"}}));
  // The count of one also shows that the report with the malformed `painted` above was refused
  // before anything was posted.
  EXPECT_EQ(fw.drain(), 1u);
  // Upper and lower case hex digits are both accepted, so `#1A2b3c` becomes 0x1a2b3c.
  EXPECT_EQ(fw.fills.back(), (std::pair<std::string, std::optional<std::uint32_t>>{"bar", 0x1a2b3c}));
  EXPECT_TRUE(fw.fills.front().second == std::nullopt);  // the report without one had none
  // A colour name, one digit too few, one too many, a last digit that is not hex, and a text of
  // the right length without its `#`. The same error text covers them all.
  for (const char* bad : {"red", "#12345", "#1234567", "#12345g", "1a2b3c7"})
    EXPECT_EQ(call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", json::array()}, {"fill", bad}}).error(),
              "invalid args `fill` for command `set_input_shape`: expected \"#rrggbb\"")
        << bad;

  // With the pixel that marks the page's frame they belong to; a mark needs its colour.
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", json::array()},
                                              {"mark", json::array({0, 119, 1, 1})}, {"markColor", "#00012c"}}));
  EXPECT_EQ(fw.drain(), 1u);
  ASSERT_TRUE(fw.marks.back());
  // Of the mark's rectangle the position is kept, here x 0 and y 119, and `#00012c` is the number
  // 0x12c.
  EXPECT_EQ(std::tuple(fw.marks.back()->x, fw.marks.back()->y, fw.marks.back()->rgb), std::tuple(0, 119, 0x12cu));
  EXPECT_FALSE(fw.marks.front());
  // A null colour is refused like a malformed one when a mark is given, although `fill` may be
  // left out.
  for (const json& colour : {json(), json("#12")})
    EXPECT_EQ(call("bar", "set_input_shape", {{"rects", json::array()}, {"painted", json::array()},
                                              {"mark", json::array({0, 0, 1, 1})}, {"markColor", colour}}).error(),
              "invalid args `markColor` for command `set_input_shape`: expected \"#rrggbb\" with `mark`");

  // A negative width is refused, while the negative x above was accepted: a region may begin
  // outside the window but cannot have a negative size.
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array({{{"x", 0}, {"y", 0}, {"w", -1}, {"h", 1}}})}})
                  .error()
                  .starts_with("invalid args `rects` for command `set_input_shape`: "));
  EXPECT_EQ(call("bar", "set_input_shape", {{"rects", 3}}).error(),
            "invalid args `rects` for command `set_input_shape`: invalid type: integer `3`, expected a sequence");
  // A shaping that fails later is only logged; the page already has its answer.
  fw.failing = {"shape"};
  logging::ScopedCapture capture;
  EXPECT_TRUE(call("overlay", "set_input_shape", {{"rects", json::array()}}));
  // The shaping runs only here, after the command has succeeded, so the failure can show up
  // nowhere but in the log.
  fw.drain();
  EXPECT_EQ(capture.find("plivor::surfaces", "failed to update the input shape; pointer input may be routed incorrectly").size(), 1u);
  // When the task cannot even be posted, the page does get the error, since no later step would
  // report it.
  fw.refuse_posts = true;
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array()}}).error().starts_with("failed to schedule the input-shape update: "));
  // Posting is still refused at this point, so the success below shows that a call on the main
  // thread applies the shape without going through the queue.
  fw.main_thread = true;
  fw.failing.clear();
  const std::size_t before = fw.shapes.size();
  EXPECT_TRUE(call("bar", "set_input_shape", {{"rects", json::array({json::array({1, 1, 2, 2})})}}));
  ASSERT_EQ(fw.shapes.size(), before + 1);
  EXPECT_EQ(fw.shapes.back().second, (std::vector<Rect>{{1, 1, 2, 2}}));
}

TEST_F(SurfaceCommands, ReadinessAndClose) {
  EXPECT_EQ(call("bar", "surface_ready").error(),
            "invalid args `devicePixelRatio` for command `surface_ready`: command surface_ready missing required key devicePixelRatio");
  // A ratio has to be present and a number, but its value does not hold up readiness: -2 still
  // marks the bar ready.
  EXPECT_TRUE(call("bar", "surface_ready", {{"devicePixelRatio", -2}}));
  EXPECT_TRUE(*manager->is_surface_ready(SurfaceKind::bar));
  // The command closes the window it was called from, so the label given to `call` picks the
  // surface.
  EXPECT_EQ(call("overlay", "close_surface").error(), "persistent surface `overlay` cannot be closed");
  // Neither the notifications nor the settings window exists here; closing a surface that has no
  // window succeeds.
  EXPECT_TRUE(call("notifications", "close_surface"));
  EXPECT_TRUE(call("bar", "close_settings"));
}

TEST_F(SurfaceCommands, NoticeKeysAreCheckedAndDisplayTimesBroughtIntoRange) {
  fw.monitors = {testing::monitor("m", {0, 0, 800, 600}, 1.0, true)};
  ASSERT_TRUE(initialize_monitor_selection(*manager));
  const std::string key_text = "notice key must be 1-128 ASCII key characters";
  // An accepted case names the time expected to be held, a refused one the start of its error. The
  // two kinds are told apart by whether `error` is empty.
  struct Case {
    json args;
    std::string error;        // empty: accepted
    std::uint32_t ttl = 0;    // held when accepted
  };
  // Keys of 128 characters pass and 129 fail, and a space or a non-ASCII byte is refused. A
  // missing or null time becomes 3000, while whole numbers are clamped to 250 through 60000, so 0
  // is held as 250 and 60001 as 60000. A negative or fractional time is an error and is not
  // clamped.
  const std::vector<Case> cases{
      {{{"key", std::string(128, 'a')}}, "", 3000},
      {{{"key", "settings.saved-2"}, {"ttlMs", nullptr}}, "", 3000},
      {{{"key", "update_ready"}, {"ttlMs", 0}}, "", 250},
      {{{"key", "a"}, {"ttlMs", 60001}}, "", 60000},
      {{{"key", "a"}, {"ttlMs", 1234}}, "", 1234},
      {{{"key", std::string(129, 'a')}}, key_text},
      {{{"key", ""}}, key_text},
      {{{"key", "two words"}}, key_text},
      {{{"key", "caf\xc3\xa9"}}, key_text},
      {{{"key", "a"}, {"ttlMs", -1}}, "invalid args `ttlMs` for command `show_notice`"},
      {{{"key", "a"}, {"ttlMs", 1.5}}, "invalid args `ttlMs` for command `show_notice`"},
      {{{"key", 5}}, "invalid args `key` for command `show_notice`"},
  };
  for (const auto& c : cases) {
    auto answer = call("bar", "show_notice", c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.args.dump() << ": " << answer.error();
      // The notifications page never reports ready in this test, so an accepted notice stays
      // pending and can be read back, replacing the one from the case before.
      EXPECT_EQ(manager->with_state([](SurfaceState& s) { return s.pending_notice->ttl_ms; }).value(), c.ttl);
    } else {
      ASSERT_FALSE(answer) << c.args.dump();
      EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    }
  }
}

}  // namespace
}  // namespace plivor::app::surfaces
