// The capture port over the fake framework on virtual time: the reply's forms, the ids, the
// retries and deadlines, the finishing steps and the settings window's visibility, with a
// scripted front end that answers through the real `bar_reply` command.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/capture/surface_capture.hpp"
#include "app/context/app_context.hpp"
#include "app/commands/tests/call_now.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/surface_manager.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/virtual_time.hpp"
#include "core/logging/capture.hpp"
#include "core/plugins/manifest/icon.hpp"

namespace plivor::app::capture_port {
namespace {

using nlohmann::json;
using plivor::capture::CaptureAnswer;
using plivor::capture::CapturedShot;
using plivor::capture::CaptureRequest;
using surfaces::SurfaceKind;
using namespace std::chrono_literals;

// Gives "ok" or the full error text, so that a test can compare the exact wording the requester
// sees.
std::string message_of(const CaptureResult& r) {
  return r ? std::string("ok") : plivor::capture::capture_error_message(r.error());
}

TEST(BarReplyDecode, Forms) {
  struct Case {
    const char* name;
    json value;
    bool ok;
  };
  // The array forms are spelled with json::array because a bare brace list of name and value pairs
  // would become an object. The integer literals are stored as signed numbers, so "id alone" also
  // covers the signed branch of the id check.
  const std::vector<Case> cases = {
      {"id alone", {{"id", 3}}, true},
      {"negative id", {{"id", -1}}, false},
      {"fractional id", {{"id", 1.5}}, false},
      {"null id", {{"id", nullptr}}, false},
      {"no id", {{"targets", json::array()}}, false},
      {"null rect and another member", {{"id", 3}, {"rect", nullptr}, {"other", 1}}, true},
      {"null expanded", {{"id", 3}, {"expanded", nullptr}}, false},
      {"null targets", {{"id", 3}, {"targets", nullptr}}, false},
      {"target not a string", {{"id", 3}, {"targets", {"bar", 1}}}, false},
      {"five values", json::array({3, nullptr, false, false, nullptr}), true},
      {"six values", json::array({3, {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}, true, false, "e", {"bar"}}), true},
      {"four values", json::array({3, nullptr, false, false}), false},
      {"seven values", json::array({3, nullptr, false, false, nullptr, json::array(), 1}), false},
      {"a number", 3, false},
  };
  for (const auto& c : cases) {
    auto r = decode_bar_reply(c.value);
    // The case name and the decoder's message are printed on a mismatch, so the failing row can be
    // found without a debugger.
    EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? "" : r.error());
  }
  auto alone = *decode_bar_reply({{"id", 3}});
  auto five = *decode_bar_reply(json::array({3, nullptr, false, false, nullptr}));
  // The shortest object and the shortest array must decode to the same reply: only the id set, the
  // rest at its defaults.
  for (const auto* r : {&alone, &five}) {
    EXPECT_EQ(r->id, 3u);
    EXPECT_FALSE(r->rect);
    EXPECT_FALSE(r->expanded || r->clipped);
    EXPECT_FALSE(r->error);
    EXPECT_TRUE(r->targets.empty());
  }
  // `expanded` and `clipped` get different values, so reading them in the wrong order would fail
  // the check on `expanded`.
  auto six = *decode_bar_reply(json::array({3, {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}, true, false, "e", {"bar"}}));
  EXPECT_EQ(six.rect, (platform::Rect{1, 2, 3, 4}));
  EXPECT_TRUE(six.expanded);
  EXPECT_EQ(six.error, "e");
  EXPECT_EQ(six.targets, std::vector<std::string>{"bar"});
}

TEST(SurfaceKindForTarget, ExactNames) {
  EXPECT_EQ(surface_kind_for_target("popup"), SurfaceKind::notifications);
  EXPECT_EQ(surface_kind_for_target("settings"), SurfaceKind::settings);
  EXPECT_EQ(surface_kind_for_target("flyout"), SurfaceKind::overlay);
  // "overlay" is a surface name but not a target name, and "Flyout" differs only in case; both
  // must fall through to the bar, as must the empty text.
  for (auto t : {"overlay", "bar", "Flyout", "plugin:a:b", "shortcut:x", ""}) EXPECT_EQ(surface_kind_for_target(t), SurfaceKind::bar) << t;
}

// Wires a real SurfaceManager, CaptureState and Dispatcher to a fake framework and a virtual
// clock. The order of the members matters: the clock is built on `io`, and the manager uses `fw`
// and `config`, so these are declared first and destroyed last.
struct CapturePort : ::testing::Test {
  surfaces::testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  host::StateRegistry registry;
  std::shared_ptr<surfaces::SurfaceManager> manager;
  std::shared_ptr<CaptureState> state = std::make_shared<CaptureState>();
  commands::Dispatcher dispatcher{{}};
  boost::asio::io_context io;
  surfaces::testing::VirtualTime clock{io};
  CaptureServices services;
  // The front end: the `reply` argument it sends for an event, or none (it stays silent).
  std::function<std::optional<json>(const surfaces::testing::Emitted&)> front;
  // The number of entries in fw.emitted already looked at. A test that clears fw.emitted must set
  // this back to 0, or the next copy would start past the end.
  std::size_t seen = 0;
  // What the command returned for each reply: its JSON text, "null" when accepted, or the error.
  std::vector<std::string> bar_reply_answers;

  void SetUp() override {
    surfaces::SurfaceHooks hooks{.clock = clock.clock()};
    manager = std::make_shared<surfaces::SurfaceManager>("t", std::nullopt, fw, [this] { return config; }, std::move(hooks));
    // bar_reply finds the capture state through this registry, so the same CaptureState must be in
    // the registry and in `services`.
    registry.manage(manager);
    registry.manage(state);
    bind_capture_commands(dispatcher);
    fw.monitors = {surfaces::testing::monitor("m", {0, 0, 1920, 1040}, 1.0, true)};
    ASSERT_TRUE(surfaces::initialize_monitor_selection(*manager));
    // Only the bar and the overlay exist and are ready. There is no settings or notifications
    // window, and tests that need settings create it themselves.
    ASSERT_TRUE(manager->ensure_surface(SurfaceKind::bar));
    ASSERT_TRUE(manager->ensure_surface(SurfaceKind::overlay));
    ASSERT_TRUE(manager->surface_ready("bar"));
    ASSERT_TRUE(manager->surface_ready("overlay"));
    // Each pixel stores its column as red and its row as green, so a cropped picture shows where
    // it was cut from. 100 columns and 50 rows both fit in a byte.
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < 50; ++y)
      for (std::uint32_t x = 0; x < 100; ++x) pixels.insert(pixels.end(), {std::uint8_t(x), std::uint8_t(y), 0, 255});
    fw.snapshot_png = *plugins::encode_png(plugins::RgbaImage{100, 50, pixels});
    // Without run_blocking the decoding runs inline, and without config_applied a screenshot does
    // not wait for settings changes.
    services = {state, manager, clock.clock(), {}};
    // Drops what the setup itself caused, so tests count only their own operations and events;
    // `seen` is still 0 and matches the empty list.
    fw.operations.clear();
    fw.emitted.clear();
  }

  // Plays the page: passes the events emitted since the last call to `front` and sends what it
  // returns through the command, as the window that got the event.
  void answer_front() {
    std::vector<surfaces::testing::Emitted> fresh;
    {
      std::lock_guard lock(fw.mutex);
      // Copied under the framework's lock, so that the replies below run without holding it.
      fresh.assign(fw.emitted.begin() + static_cast<std::ptrdiff_t>(seen), fw.emitted.end());
      seen = fw.emitted.size();
    }
    for (const auto& e : fresh) {
      // Releases need no answer. With no `front` set the events still count as seen, so a script
      // installed later does not answer old requests.
      if (!front || (e.event != "bar-capture" && e.event != "bar-ui-command")) continue;
      if (auto reply = front(e)) {
        auto answer = commands::testing::call_now(dispatcher, registry, e.target, "bar_reply", {{"reply", *reply}});
        bar_reply_answers.push_back(answer ? answer->dump() : answer.error());
      }
    }
  }

  // Serves one request as the port does and moves virtual time until it is answered.
  CaptureResult serve(CaptureRequest request, std::chrono::milliseconds limit = 20s) {
    // Filled by the coroutine; until then the loop below keeps moving time.
    std::optional<CaptureResult> out;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          if (auto* shot = std::get_if<CaptureRequest::Screenshot>(&request.kind)) {
            auto serving = serve_screenshot_request(services, *shot);
            out = co_await std::move(serving);
          } else {
            auto serving = serve_ui_action(services, std::get<CaptureRequest::UiState>(request.kind));
            out = co_await std::move(serving);
          }
        },
        boost::asio::detached);
    // An advance by zero runs the coroutine up to its first wait without moving the clock, so a
    // reply to the first event arrives at time zero.
    clock.advance(0ms);
    answer_front();
    // Time moves in steps of 1 ms with a chance to answer after each. Time checks in the tests
    // therefore allow a small margin, such as 5000 to 5002 ms for a deadline of 5 s.
    for (auto t = 0ms; !out && t < limit; t += 1ms) {
      clock.advance(1ms);
      answer_front();
    }
    EXPECT_TRUE(out) << "no answer";
    // Gives the test an ordinary failure to go on with, after the expectation above has recorded
    // the missing answer.
    return out.value_or(std::unexpected(CaptureError::failed("no answer")));
  }

  CaptureResult shot(std::string target, std::uint8_t scale = 1) {
    return serve(CaptureRequest{CaptureRequest::Screenshot{std::move(target), scale}});
  }
  CaptureResult ui(plivor::capture::UiAction action, std::optional<std::string> tile = {}) {
    return serve(CaptureRequest{CaptureRequest::UiState{action, std::move(tile), std::nullopt}});
  }

  // Goes through everything emitted since the setup, so counts add up over several requests in one
  // test.
  std::vector<surfaces::testing::Emitted> sent(std::string_view name) {
    std::vector<surfaces::testing::Emitted> out;
    for (const auto& e : fw.emitted)
      if (e.event == name) out.push_back(e);
    return out;
  }
};

json rect_reply(const surfaces::testing::Emitted& e, json rect) {
  // Echoes the id from the event, without which the reply would match no entry. `clipped` and
  // `error` are left out to rely on their defaults.
  return {{"id", e.payload["id"]}, {"rect", rect}, {"expanded", true}, {"targets", {"bar", "plugin:a:b"}}};
}

TEST_F(CapturePort, ScreenshotOfTheBarIsCroppedAndReleased) {
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 10}, {"y", 5}, {"w", 4}, {"h", 3}}); };
  // "overlay" is no target name, so the request goes to the bar with its text unchanged.
  auto r = shot("overlay", 2);
  ASSERT_TRUE(r) << message_of(r);
  const auto& got = std::get<CapturedShot>(r->kind);
  // The 4 by 3 rectangle at a window scale of 1.0, magnified twice, is 8 by 6 pixels.
  EXPECT_EQ(got.png_width, 8u);
  EXPECT_EQ(got.png_height, 6u);
  EXPECT_EQ(got.css_rect, (plivor::capture::CssRect{10, 5, 4, 3}));
  EXPECT_TRUE(got.expanded);
  EXPECT_FALSE(got.cut);
  EXPECT_EQ(got.targets, (std::vector<std::string>{"bar", "plugin:a:b"}));
  auto decoded = context::decode_png(got.png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(static_cast<unsigned char>(decoded->pixels[0]), 10);  // x of the source pixel
  // The bar window got the target as asked for, then the release of the same id.
  auto captures = sent("bar-capture");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].target, "bar");
  // Compared as text, which also fixes the order of the keys.
  EXPECT_EQ(captures[0].payload.dump(), R"({"id":0,"target":"overlay"})");
  auto releases = sent("bar-capture-release");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].payload.dump(), "0");
  EXPECT_EQ(state->pending_count(), 0u);
  // One reply was sent and accepted.
  EXPECT_EQ(bar_reply_answers, std::vector<std::string>{"null"});
}

// A screenshot asked for right after a settings change is taken once the change has reached the
// windows, and not held longer than the bound when it never does.
TEST_F(CapturePort, AScreenshotWaitsForSavedChangesToReachTheWindows) {
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 4}, {"h", 3}}); };
  struct Case {
    std::chrono::milliseconds applied_after;
    // The three rows are a change already applied, one applied after 300 ms and one that does not
    // arrive in time, where the wait ends at 2000 ms. The 50 ms of slack leaves no room for a
    // retry pause.
    std::chrono::milliseconds at_least, below;
  } cases[] = {{0ms, 0ms, 50ms}, {300ms, 300ms, 350ms}, {24h, config_applied_wait, config_applied_wait + 50ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applied_after.count());
    const auto start = clock.now();
    // Evaluated on virtual time during the shot, so the flag turns true exactly `applied_after`
    // past the start of this row.
    services.config_applied = [&] { return clock.now() - start >= c.applied_after; };
    auto r = shot("bar");
    ASSERT_TRUE(r) << message_of(r);
    EXPECT_GE(clock.now() - start, c.at_least);
    EXPECT_LT(clock.now() - start, c.below);
  }
  // One event for each row: waiting for the change does not send the request early or twice.
  EXPECT_EQ(sent("bar-capture").size(), 3u);
}

TEST_F(CapturePort, ASubjectPastTheWindowIsCutAndSaysSo) {
  // The page measured 120 wide in a window whose picture is 100 wide (it was not resized yet).
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 120}, {"h", 50}}); };
  auto r = shot("bar");
  ASSERT_TRUE(r) << message_of(r);
  const auto& got = std::get<CapturedShot>(r->kind);
  // Columns 100 to 119 do not exist in the picture, so it ends at 100 while the reported rectangle
  // keeps the measured 120.
  EXPECT_TRUE(got.cut);
  EXPECT_EQ(got.png_width, 100u);
  EXPECT_EQ(got.css_rect.width, 120u);
}

TEST_F(CapturePort, IdsCountFromZeroAcrossKindsAndReplyFailuresMap) {
  front = [](const auto& e) -> std::optional<json> {
    // The fields are given by name and in part; `rect` is absent, which an action does not need.
    if (e.event == "bar-ui-command") return json{{"id", e.payload["id"]}, {"error", "unknown-target"}, {"targets", {"bar"}}};
    return json::array({e.payload["id"], nullptr, false, false, nullptr});  // no rectangle
  };
  // The action names no tile, so the unknown target is quoted as empty text.
  EXPECT_EQ(message_of(ui(plivor::capture::UiAction::close_flyout)), "unknown target `` \u2014 available: bar");
  EXPECT_EQ(message_of(shot("bar")), "the bar could not complete the request: the shell measured no rectangle");
  auto commands = sent("bar-ui-command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].target, "bar");
  EXPECT_EQ(commands[0].payload.dump(), R"({"id":0,"action":"close_flyout","tileId":null,"group":null})");
  // The action before it took id 0, so the screenshot gets 1: both kinds of request share one
  // counter.
  EXPECT_EQ(sent("bar-capture")[0].payload["id"], 1);
  EXPECT_EQ(sent("bar-capture-release")[0].payload.dump(), "1");
  // A text other than "unknown-target" is passed on word for word as a failure.
  front = [](const auto& e) -> std::optional<json> { return json{{"id", e.payload["id"]}, {"error", "ui-action-failed"}}; };
  EXPECT_EQ(message_of(ui(plivor::capture::UiAction::open_flyout, "plugin:a:b")),
            "the bar could not complete the request: ui-action-failed");
  front = [](const auto& e) -> std::optional<json> { return json{{"id", e.payload["id"]}, {"targets", {"bar", "flyout"}}}; };
  auto applied = ui(plivor::capture::UiAction::open_settings);
  ASSERT_TRUE(applied);
  EXPECT_EQ(std::get<CaptureAnswer::UiState>(applied->kind).targets, (std::vector<std::string>{"bar", "flyout"}));
  // This is the fourth request after ids 0, 1 and 2, the failed ones included, since ids are not
  // used again.
  EXPECT_EQ(sent("bar-ui-command").back().payload["id"], 3);
}

TEST_F(CapturePort, DeadlinesOnVirtualTime) {
  // The window never answers: 5 s, and the release still goes out.
  auto start = clock.now();
  // No `front` is set, so the page stays silent and the wait runs to its deadline.
  EXPECT_EQ(message_of(shot("bar")), "the bar did not answer within 5s");
  EXPECT_GE(clock.now() - start, 5000ms);
  EXPECT_LE(clock.now() - start, 5002ms);
  EXPECT_EQ(sent("bar-capture-release").size(), 1u);
  // The deadline itself must remove the entry, or silent windows would fill the table.
  EXPECT_EQ(state->pending_count(), 0u);
  // An action has the same limit, although it sends no release.
  EXPECT_EQ(message_of(ui(plivor::capture::UiAction::close_overlay)), "the bar did not answer within 5s");
  // A late reply for a forgotten id answers null and changes nothing.
  EXPECT_EQ(commands::testing::call_now(dispatcher, registry, "bar", "bar_reply", {{"reply", {{"id", 0}}}})->dump(), "null");
  // The web view never completes its snapshot: 4 s after the hand-over.
  fw.snapshot_held = true;
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 4}, {"h", 3}}); };
  start = clock.now();
  EXPECT_EQ(message_of(shot("bar")), "the bar did not answer within 4s");
  EXPECT_GE(clock.now() - start, 4000ms);
  EXPECT_LE(clock.now() - start, 4002ms);
  // The late picture finds nobody waiting.
  ASSERT_EQ(fw.held_snapshots.size(), 1u);
  // Calls the callback after the requester has gone; the send must be harmless with no receiver
  // left.
  fw.held_snapshots[0](std::string("late"));
  // A snapshot that fails carries its text.
  fw.held_snapshots.clear();
  fw.snapshot_held = false;
  fw.failing.insert("snapshot");
  // Failing at once, the snapshot gives its own message rather than a deadline.
  EXPECT_EQ(message_of(shot("bar")), "the bar could not complete the request: web view capture failed: scripted");
}

TEST_F(CapturePort, ATargetWithoutItsWindowOrSubjectListsTheBarsTargets) {
  // The bar's page answers a target it does not know with its own list.
  front = [](const auto& e) -> std::optional<json> {
    // The bar knows its targets, while any other window answers with an empty list. The lists
    // expected below can therefore only come from the bar.
    if (e.target == "bar") return json{{"id", e.payload["id"]}, {"error", "unknown-target"}, {"targets", {"bar", "plugin:a:b"}}};
    return json{{"id", e.payload["id"]}, {"error", "unknown-target"}, {"targets", json::array()}};
  };
  // No notifications window: no popup shows, which is no reason to call the bar gone.
  auto start = clock.now();
  EXPECT_EQ(message_of(shot("popup")), "unknown target `popup` \u2014 available: bar, plugin:a:b");
  // A missing window is answered on the first attempt. Going through the retries would take well
  // over a second.
  EXPECT_LT(clock.now() - start, 100ms);  // no retries
  ASSERT_EQ(sent("bar-capture").size(), 1u);
  EXPECT_EQ(sent("bar-capture")[0].target, "bar");
  EXPECT_EQ(sent("bar-capture-release").size(), 1u);
  EXPECT_EQ(state->pending_count(), 0u);
  // An overlay without a flyout knows no target at all: the bar's list, and the settings
  // window while it is open (its window also exists while closed), as the bar lists it.
  ASSERT_TRUE(manager->ensure_surface(SurfaceKind::settings));
  // The settings window exists here but is not open, so it must not be listed.
  EXPECT_EQ(message_of(shot("flyout")), "unknown target `flyout` \u2014 available: bar, plugin:a:b");
  // The popup request accounts for one event and this one for two.
  EXPECT_EQ(sent("bar-capture").size(), 3u);  // the overlay once, then the bar
  // A value in settings_group is what marks settings as open; with the window present, "settings"
  // now joins the list.
  ASSERT_TRUE(manager->with_state([](surfaces::SurfaceState& s) { s.settings_group = "bar"; }));
  EXPECT_EQ(message_of(shot("flyout")), "unknown target `flyout` \u2014 available: bar, plugin:a:b, settings");
  // Only a missing bar is a bar that is gone.
  ASSERT_TRUE(fw.destroy("bar"));
  EXPECT_EQ(message_of(shot("popup")), "the bar is not running or its window is gone");
}

TEST_F(CapturePort, RetriesWhileNotReadyOrUnknown) {
  auto start = clock.now();
  // A surface that never reports ready: 30 pauses of 50 ms.
  ASSERT_TRUE(manager->ensure_surface(SurfaceKind::settings));
  start = clock.now();
  // The window exists but has not reported ready, so the loop runs out and names 30 * 50 ms as the
  // time waited.
  EXPECT_EQ(message_of(shot("settings")), "the bar did not answer within 1.5s");
  EXPECT_EQ(clock.now() - start, 1500ms);
  // No request may reach a page that is not ready.
  EXPECT_TRUE(sent("bar-capture").empty());
  // A target the bar never knows: 30 attempts, the last one's targets.
  int attempts = 0;
  front = [&](const auto& e) -> std::optional<json> {
    ++attempts;
    return json{{"id", e.payload["id"]}, {"error", "unknown-target"}, {"targets", {"bar", std::to_string(attempts)}}};
  };
  // The page numbers its answers, so the 30 in the list proves that the last attempt's targets are
  // returned and not the first one's.
  EXPECT_EQ(message_of(shot("nosuch")), "unknown target `nosuch` \u2014 available: bar, 30");
  EXPECT_EQ(attempts, 30);
  // Each attempt is a full exchange with an id of its own, so each one is released.
  EXPECT_EQ(sent("bar-capture-release").size(), 30u);
  // One that appears on the third attempt is captured.
  attempts = 0;
  front = [&](const auto& e) -> std::optional<json> {
    // Without a `targets` member the list is simply empty; the first two answers are unknown and
    // lead to a retry.
    if (++attempts < 3) return json{{"id", e.payload["id"]}, {"error", "unknown-target"}};
    return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 2}, {"h", 2}});
  };
  EXPECT_TRUE(shot("plugin:a:b"));
  // Stops at the first success, so there is no fourth exchange.
  EXPECT_EQ(attempts, 3);
}

TEST_F(CapturePort, HiddenSettingsIsWokenAndHiddenAgainUnlessOpened) {
  ASSERT_TRUE(manager->ensure_surface(SurfaceKind::settings));
  // Reporting ready does not open settings: the window is still hidden, which is the case that
  // needs waking.
  ASSERT_TRUE(manager->surface_ready("settings"));
  fw.operations.clear();
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 20}, {"h", 10}}); };
  ASSERT_TRUE(shot("settings"));
  auto log = fw.log();
  // Gives the position of an entry in the operation log, or the log's size when it is absent.
  auto at = [&](std::string_view entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_LT(at("conceal:settings"), at("emit:bar-capture"));
  EXPECT_LT(at("emit:bar-capture-release"), at("hide:settings"));
  // Guards the comparison above, which would also hold if the hide were missing and its position
  // were the size of the log.
  EXPECT_LT(at("hide:settings"), static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_EQ(sent("bar-capture")[0].target, "settings");
  // The user opens settings while the shot is being prepared: it stays shown.
  fw.operations.clear();
  front = [&](const auto& e) -> std::optional<json> {
    // Runs between the wake and the finishing steps, just where a user could open settings during
    // a capture.
    EXPECT_TRUE(manager->with_state([](surfaces::SurfaceState& s) { s.settings_group = "bar"; }));
    return rect_reply(e, {{"x", 0}, {"y", 0}, {"w", 20}, {"h", 10}});
  };
  ASSERT_TRUE(shot("settings"));
  log = fw.log();
  // The restore step saw settings open and left the window alone.
  EXPECT_EQ(std::count(log.begin(), log.end(), "hide:settings"), 0);
  // A failed wake is a failure, and the release and the restore still follow.
  ASSERT_TRUE(manager->with_state([](surfaces::SurfaceState& s) { s.settings_group.reset(); }));
  fw.operations.clear();
  // Makes the wake fail. The group was reset before this, so the window counts as closed again and
  // the restore step has work to do.
  fw.failing.insert("conceal");
  EXPECT_TRUE(message_of(shot("settings")).starts_with("the bar could not complete the request: failed to wake settings webview for capture"));
  log = fw.log();
  // The wake comes before the event, so its failure means the page is never asked, yet the release
  // and the hide each happen once.
  EXPECT_EQ(std::count(log.begin(), log.end(), "emit:bar-capture"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "emit:bar-capture-release"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "hide:settings"), 1);
}

TEST_F(CapturePort, ScaleFactorCropsInDevicePixelsAndFallsBackToOne) {
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 10}, {"y", 0}, {"w", 3}, {"h", 2}}); };
  fw.scale = 1.5;
  auto r = shot("bar");
  ASSERT_TRUE(r) << message_of(r);
  // At a scale of 1.5 the columns from 10 to 13 become 15 to 19.5, which takes five whole pixels;
  // two rows become exactly three.
  EXPECT_EQ(std::get<CapturedShot>(r->kind).png_width, 5u);
  EXPECT_EQ(std::get<CapturedShot>(r->kind).png_height, 3u);
  // Now the window cannot tell its scale, so 1.0 is used and the width is the plain 3.
  fw.failing.insert("scale");
  r = shot("bar");
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_EQ(std::get<CapturedShot>(r->kind).png_width, 3u);
  // Column 500 lies wholly outside the 100 pixel picture. Unlike a subject that is partly outside,
  // this cannot be cut and is an error.
  front = [](const auto& e) -> std::optional<json> { return rect_reply(e, {{"x", 500}, {"y", 0}, {"w", 3}, {"h", 2}}); };
  EXPECT_EQ(message_of(shot("bar")),
            "the bar could not complete the request: the subject sits outside the rendered viewport \u2014 it is probably not visible");
}

TEST_F(CapturePort, PortSkipsAbandonedRequestsAndLogsItsEnd) {
  logging::ScopedCapture log;
  auto channel = plivor::capture::open_capture_channel();
  bool ended = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto running = run_bar_capture_port(services, std::move(channel.receiver));
        co_await std::move(running);
        ended = true;
      },
      boost::asio::detached);
  // A requester that stopped waiting before the port took its request: nothing is emitted.
  {
    // `answer` is the requester's end and dies with this block. The port has not run yet, as only
    // the clock drives `io`, so it finds the receiver already gone.
    auto [reply, answer] = plivor::capture::AnswerSlot::create();
    plivor::capture::CaptureMessage m{CaptureRequest{CaptureRequest::UiState{plivor::capture::UiAction::close_flyout, {}, {}}},
                                      std::move(reply)};
    ASSERT_TRUE(channel.sender->queue().offer(m));
  }
  clock.advance(10ms);
  // Had the request been served, a "bar-ui-command" event would be here.
  EXPECT_TRUE(fw.emitted.empty());
  // Skipping a request must not end the port; it goes on waiting for the next.
  EXPECT_FALSE(ended);
  // Dropping the last sender closes the channel, which is how the port is told to stop.
  channel.sender.reset();
  clock.advance(1ms);
  EXPECT_TRUE(ended);
  EXPECT_EQ(log.find("plivor::capture", "bar capture port closed").size(), 1u);
}

}  // namespace
}  // namespace plivor::app::capture_port
