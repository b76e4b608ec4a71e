/*
 * Exercises the surface manager's whole life cycle over a fake framework: building and preparing
 * windows, holding messages until a page is ready, replaying them, closing, and prewarming the
 * settings window. A creation has two stages, the window itself and its preparation, and either
 * can fail or finish late. Messages for a page that is not ready wait in the manager's locked
 * state, and `surface_ready` sends them. Most tests select a monitor first, because preparing a
 * window fails without one. Threads and an `io_context` stand in for the main loop where the order
 * of events matters.
 */
#include "app/surfaces/surface_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/settings.hpp"
#include "app/surfaces/surface_window.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/poison_lock.hpp"
#include "core/logging/capture.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;
using testing::FakeFramework;

struct Surfaces : ::testing::Test {
  FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  SurfaceManager manager{"Settings \u2013 plivor", std::nullopt, fw, [this] { return config; }};

  // A failed assertion in here ends only this helper, not the test that called it, though the test
  // is still marked as failed.
  void select() { ASSERT_TRUE(initialize_monitor_selection(manager)); }
  // Copies the list while the state is locked, so the result stays valid after later deliveries.
  // It expects a usable lock, as the result is dereferenced unchecked.
  std::vector<json> pending_popups() {
    return *manager.with_state([](SurfaceState& s) { return s.pending_popups; });
  }
};

TEST(SurfaceKindTest, OnlyTheFourLowerCaseLabels) {
  EXPECT_EQ(kind_from_label("bar"), SurfaceKind::bar);
  EXPECT_EQ(kind_from_label("overlay"), SurfaceKind::overlay);
  EXPECT_EQ(kind_from_label("settings"), SurfaceKind::settings);
  EXPECT_EQ(kind_from_label("notifications"), SurfaceKind::notifications);
  // Labels are matched whole: no case folding, trimming or prefix match.
  for (std::string_view other : {"Bar", "bars", "", "bar ", "notification"}) EXPECT_FALSE(kind_from_label(other)) << other;
}

TEST_F(Surfaces, TheBarIsBuiltFromItsEntryPlacedAttachedShapedAndShown) {
  fw.monitors = {testing::monitor("m1", {0, 0, 1920, 1040}, 1.5, true)};
  select();
  logging::ScopedCapture capture;
  auto bar = manager.ensure_surface(SurfaceKind::bar);
  ASSERT_TRUE(bar) << bar.error().full_text();
  const auto& w = fw.windows.at("bar");
  EXPECT_TRUE(w.spec.dock);
  EXPECT_TRUE(w.spec.always_on_top);
  EXPECT_TRUE(w.visible);
  // The bar sits at the bottom of the work area: 1040 - 384 = 656. The height of 384 physical
  // pixels is 256 at the monitor's scale of 1.5.
  EXPECT_EQ(w.position, (Point{0, 656}));
  EXPECT_EQ(w.width, 1920u);
  EXPECT_EQ(w.height, 384u);
  EXPECT_EQ(fw.attachments, 1);
  ASSERT_EQ(fw.shapes.size(), 1u);
  EXPECT_TRUE(fw.shapes[0].second.empty());  // no click until the page reports its regions
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::overlay));
  // Only the bar is shown by its creation; the overlay is built and left hidden.
  EXPECT_FALSE(fw.windows.at("overlay").visible);
  EXPECT_EQ(capture.find("plivor::surfaces", "surface created").size(), 2u);
  // An existing window is handed out without building or dispatching again.
  fw.refuse_posts = true;
  // Off the main thread, with posting refused, any attempt to dispatch would fail, so success
  // means the existing window was found first. The build count stays at two, one each for the bar
  // and the overlay.
  fw.main_thread = false;
  EXPECT_TRUE(manager.ensure_surface(SurfaceKind::bar));
  EXPECT_EQ(fw.builds, 2);
}

TEST_F(Surfaces, WindowOptionsByKind) {
  // The remembered height of 300 is below the minimum and is raised to 480, while the width of
  // 1024 is kept. Without a remembered size the width is 960.
  auto settings = surface_window_spec(SurfaceKind::settings, "Settings \u2013 plivor", SettingsSize{1024, 300});
  EXPECT_EQ(settings.width, 1024u);
  EXPECT_EQ(settings.height, 480u);
  EXPECT_EQ(settings.min_width, 640u);
  EXPECT_FALSE(settings.skip_taskbar);
  EXPECT_TRUE(settings.resizable);
  EXPECT_FALSE(settings.transparent);
  EXPECT_EQ(settings.page, "settings.html");
  EXPECT_EQ(surface_window_spec(SurfaceKind::settings, "", std::nullopt).width, 960u);
  const auto overlay = surface_window_spec(SurfaceKind::overlay, "", std::nullopt);
  EXPECT_EQ(overlay.title, "plivor overlay");
  EXPECT_TRUE(overlay.skip_taskbar);
  EXPECT_EQ(overlay.page, "index.html");
  // A monitor only 200 pixels high is shorter than the bar's usual frame, so the frame is cut down
  // to the monitor instead of reaching past it.
  EXPECT_EQ(bootstrap_frame(testing::monitor("m", {0, 0, 1920, 200}, 1.0), config::BarPosition::top), (Rect{0, 0, 1920, 200}));
}

TEST(SurfacesProviderIdentity, EveryNewWindowButSettingsGetsTheHookWhenTheEmbedServerRuns) {
  FakeFramework fw;
  fw.monitors = {testing::monitor("m1", {0, 0, 1920, 1040}, 1.0, true)};
  const auto config = config::PlivorConfig::defaults();
  SurfaceManager with{"s", std::string("http://127.0.0.1:4000/"), fw, [&] { return config; }};
  ASSERT_TRUE(initialize_monitor_selection(with));
  for (auto kind : {SurfaceKind::bar, SurfaceKind::overlay, SurfaceKind::settings, SurfaceKind::notifications})
    ASSERT_TRUE(with.ensure_surface(kind));
  ASSERT_TRUE(with.ensure_surface(SurfaceKind::bar));  // an existing window is not hooked again
  std::vector<std::string> hooked;
  for (const auto& op : fw.operations)
    if (op.starts_with("identity:")) hooked.push_back(op);
  // The settings window was built in the loop as well but is missing here, since it never gets the
  // hook. The order is that of the creations.
  EXPECT_EQ(hooked, (std::vector<std::string>{"identity:bar:http://127.0.0.1:4000/", "identity:overlay:http://127.0.0.1:4000/",
                                              "identity:notifications:http://127.0.0.1:4000/"}));
  // A web engine that never confirms fails the surface.
  ASSERT_TRUE(with.close_surface(SurfaceKind::notifications));
  // The notifications window has just been closed, because the hook is installed only for a new
  // window and a failure could not occur on the existing one.
  fw.failing = {"identity"};
  auto failed = with.ensure_surface(SurfaceKind::notifications);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full_text(),
            "failed to install the web view's provider identity hook: timed out waiting for the web view's provider identity setup on "
            "the window thread");
  // Without the embed server nothing is hooked.
  FakeFramework bare;
  // A second fake begins with an empty record of operations, so hooks from the first manager
  // cannot leak into the check.
  bare.monitors = fw.monitors;
  SurfaceManager without{"s", std::nullopt, bare, [&] { return config; }};
  ASSERT_TRUE(initialize_monitor_selection(without));
  ASSERT_TRUE(without.ensure_surface(SurfaceKind::bar));
  for (const auto& op : bare.operations) EXPECT_FALSE(op.starts_with("identity:")) << op;
}

// The web engine answers the set-up once the window's page runs, after the creation on the main
// thread has returned: the window is prepared only with a confirmation, and a failure then ends
// the notifications window and is handed to the hook (which fails the start for the bar).
TEST(SurfacesProviderIdentity, ALateAnswerDecidesTheCreation) {
  FakeFramework fw;
  fw.monitors = {testing::monitor("m1", {0, 0, 1920, 1040}, 1.0, true)};
  // With this key the fake keeps each answer callback in `identity_answers` instead of calling it,
  // which lets the test choose when and how the web engine replies.
  fw.failing = {"identity-later"};
  const auto config = config::PlivorConfig::defaults();
  std::vector<std::string> failed;
  SurfaceHooks hooks;
  // The callback writes to `failed`, which is declared before the manager and therefore outlives
  // it.
  hooks.creation_failed = [&](SurfaceKind kind, const Error& error) {
    failed.push_back(std::string(label_of(kind)) + ": " + error.full_text());
  };
  SurfaceManager manager{"s", std::string("http://127.0.0.1:4000/"), fw, [&] { return config; }, std::move(hooks)};
  ASSERT_TRUE(initialize_monitor_selection(manager));
  // Both creations return their label although nothing is confirmed yet; success here means only
  // that the window was built and its set-up asked for.
  ASSERT_EQ(manager.ensure_surface(SurfaceKind::bar).value_or(""), "bar");
  ASSERT_EQ(manager.ensure_surface(SurfaceKind::notifications).value_or(""), "notifications");
  ASSERT_EQ(fw.identity_answers.size(), 2u);
  // The callbacks are moved out before they are run, so anything an answer adds to the list cannot
  // disturb the ones being called.
  auto answers = std::exchange(fw.identity_answers, {});
  // Answers are held in the order of creation: the first is the bar's and confirms it, the second
  // fails the notifications window.
  answers[0]({});
  answers[1](std::unexpected(Error("timed out waiting for the web view's provider identity setup on the window thread")));
  EXPECT_EQ(failed, (std::vector<std::string>{"notifications: failed to install the web view's provider identity hook: timed out "
                                              "waiting for the web view's provider identity setup on the window thread"}));
  EXPECT_FALSE(fw.has_window("notifications"));
  // The confirmed bar is handed out without a new set-up.
  const auto asked = fw.identity_answers.size();
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::bar));
  EXPECT_EQ(fw.identity_answers.size(), asked);
}

TEST_F(Surfaces, AWindowWhosePreparationFailedIsNotHandedOut) {
  // No monitor is selected yet. The window gets built, but its preparation fails, so the caller
  // receives the error while the window remains for a later attempt.
  auto early = manager.ensure_surface(SurfaceKind::overlay);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().full_text(), "monitor selection is not initialized");
  ASSERT_TRUE(fw.windows.contains("overlay"));
  select();
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::overlay));
  EXPECT_EQ(fw.builds, 1);  // the built window was reused, its preparation finished

  // The bar's failure comes after its window exists, so it must stay hidden. Asking again once the
  // cause is gone finishes the preparation and shows it.
  fw.failing = {"attach"};
  auto bar = manager.ensure_surface(SurfaceKind::bar);
  ASSERT_FALSE(bar);
  EXPECT_FALSE(fw.windows.at("bar").visible);
  fw.failing.clear();
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::bar));
  EXPECT_TRUE(fw.windows.at("bar").visible);
}

TEST_F(Surfaces, CreationFromAnotherThreadWaitsForTheMainThread) {
  select();
  fw.main_thread = false;
  fw.queue_posts = true;
  // Starts as a failure, so a thread that never stored its result could not pass for a success.
  std::expected<std::string, Error> got = platform::fail("unset");
  // The caller blocks until its task has run, so it needs a thread of its own while the test
  // thread plays the main loop. The loop below spins because the task may not have been posted
  // yet.
  std::thread caller([&] { got = manager.ensure_surface(SurfaceKind::overlay); });
  while (fw.drain() == 0) std::this_thread::yield();
  // Joining first makes it certain that `got` has been written before it is read.
  caller.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "overlay");

  // A task dropped unrun reports that; a loop that refuses work, that.
  std::thread dropping([&] { got = manager.ensure_surface(SurfaceKind::notifications); });
  // Waits until the task has been posted and then destroys it without running it, which `drain()`
  // could not do. The lock is needed because the other thread fills the same queue. The waiting
  // caller has to notice the loss instead of blocking forever.
  while (true) {
    std::lock_guard lock(fw.mutex);
    if (!fw.queued.empty()) {
      fw.queued.clear();
      break;
    }
  }
  dropping.join();
  EXPECT_EQ(got.error().full_text(), "surface creation on the main thread did not report back");
  // A refused post fails at once with nothing to wait for, so this call can be made on the test
  // thread itself.
  fw.refuse_posts = true;
  EXPECT_TRUE(manager.ensure_surface(SurfaceKind::notifications).error().full_text().starts_with(
      "failed to dispatch surface creation to the main thread"));
}

TEST_F(Surfaces, HeldPopupsAndTheNoticeAreDeliveredOnceInOrder) {
  select();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(manager.deliver_popup(json{{"popup", i}}, "demo"));
  ASSERT_TRUE(fw.windows.contains("notifications"));  // the first held popup made sure of the window
  boost::asio::io_context io;
  auto shown = boost::asio::co_spawn(io, manager.show_notice({"updates.ready", 3000}), boost::asio::use_future);
  // Returns once the coroutine has finished, so the `get()` below does not block.
  io.run();
  ASSERT_TRUE(shown.get());
  EXPECT_TRUE(fw.events().empty());
  ASSERT_TRUE(manager.surface_ready("notifications"));
  // Held popups go out in the order they came, and the notice follows them all.
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"plugin-ui", "plugin-ui", "plugin-ui", "surface-notice"}));
  EXPECT_EQ(fw.emitted[1].payload, (json{{"popup", 2}}));
  EXPECT_EQ(fw.emitted[3].payload, (json{{"key", "updates.ready"}, {"ttlMs", 3000}}));
  // The first readiness emptied what was held, so a page that reports ready again gets nothing
  // twice.
  ASSERT_TRUE(manager.surface_ready("notifications"));
  EXPECT_EQ(fw.emitted.size(), 4u);
  // Once ready, a popup goes straight out, the window concealed before it.
  fw.operations.clear();
  ASSERT_TRUE(manager.deliver_popup(json{{"popup", 4}}, "demo"));
  EXPECT_EQ(fw.emitted.size(), 5u);
  EXPECT_EQ(fw.log(), (std::vector<std::string>{"conceal:notifications", "emit:plugin-ui"}));
}

TEST_F(Surfaces, AFailedReplayKeepsWhatWasNotSent) {
  select();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(manager.deliver_popup(json{{"popup", i}}, "demo"));
  ASSERT_TRUE(manager.with_state([](SurfaceState& s) { s.pending_notice = ShellNotice{"k", 10}; }));
  fw.emitted.clear();
  std::size_t calls = 0;
  fw.failing.insert("emit:plugin-ui");
  // The first emit fails: every popup and the notice are kept, in order.
  auto replay = manager.surface_ready("notifications");
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().full_text(), "failed to deliver buffered plugin popup: the page is gone");
  EXPECT_EQ(pending_popups().size(), 3u);
  // The page counts as ready even though the replay failed; readiness and delivery are tracked
  // apart.
  EXPECT_TRUE(*manager.is_surface_ready(SurfaceKind::notifications));
  // The failing key was not cleared, yet this replay goes through: the fake's failed emit is used
  // up by one call. Since nothing was dropped from the queue, the replay starts again at popup 1.
  ASSERT_TRUE(manager.surface_ready("notifications"));
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"plugin-ui", "plugin-ui", "plugin-ui", "surface-notice"}));
  EXPECT_EQ(fw.emitted[0].payload, (json{{"popup", 1}}));
  (void)calls;
}

TEST_F(Surfaces, AtMostFiftyPopupsAreHeld) {
  select();
  logging::ScopedCapture capture;
  // The first held popup names its plugin, the second has none.
  ASSERT_TRUE(manager.deliver_popup(json{{"pluginId", "weather"}, {"target", "popup"}}, "weather"));
  // With the first one this makes 52 popups for 50 places, so two are discarded: the `weather`
  // popup and then number 1. The oldest one left is number 2.
  for (int i = 1; i < 52; ++i) ASSERT_TRUE(manager.deliver_popup(json(i), "demo"));
  const auto held = pending_popups();
  ASSERT_EQ(held.size(), 50u);
  EXPECT_EQ(held.front(), json(2));
  const auto warnings =
      capture.find("plivor::surfaces::notifications", "popup startup queue is full; oldest waiting notification discarded");
  ASSERT_EQ(warnings.size(), 2u);
  ASSERT_TRUE(warnings[0].field("plugin"));
  EXPECT_EQ(*warnings[0].field("plugin"), "weather");
  // The plugin in the warning comes from the discarded popup's own `pluginId`. Popup 1 is a bare
  // number and has none, although `demo` was passed along with it.
  EXPECT_FALSE(warnings[1].field("plugin"));
}

TEST_F(Surfaces, ANoticeRacingReadinessIsDeliveredExactlyOnce) {
  select();
  // Two orders are possible: the notice comes first, is held and is sent by the readiness, or the
  // readiness comes first and the notice goes straight out. A gap between checking readiness and
  // storing the notice would lose it, and an overlap would send it twice. Many rounds give both
  // orders a chance.
  for (int round = 0; round < 200; ++round) {
    // Closing makes the surface unready again; without it every round after the first would begin
    // with a ready page and there would be no race.
    ASSERT_TRUE(manager.close_surface(SurfaceKind::notifications));
    ASSERT_TRUE(manager.ensure_surface(SurfaceKind::notifications));
    fw.emitted.clear();
    boost::asio::io_context io;
    auto shown = boost::asio::co_spawn(io, manager.show_notice({"n", 100}), boost::asio::use_future);
    std::thread notice([&] { io.run(); });
    std::thread ready([&] { ASSERT_TRUE(manager.surface_ready("notifications")); });
    // Both threads must be done before the events are read, as either of them may be the one that
    // sends the notice.
    notice.join();
    ready.join();
    ASSERT_TRUE(shown.get());
    ASSERT_EQ(fw.events(), std::vector<std::string>{"surface-notice"}) << "round " << round;
  }
}

TEST_F(Surfaces, Closing) {
  select();
  EXPECT_EQ(manager.close_surface(SurfaceKind::bar).error().full_text(), "persistent surface `bar` cannot be closed");
  EXPECT_EQ(manager.close_surface(SurfaceKind::overlay).error().full_text(), "persistent surface `overlay` cannot be closed");

  ASSERT_TRUE(manager.deliver_popup(json(1), "demo"));
  ASSERT_TRUE(manager.surface_ready("notifications"));
  logging::ScopedCapture capture;
  ASSERT_TRUE(manager.close_surface(SurfaceKind::notifications));
  EXPECT_FALSE(fw.windows.contains("notifications"));
  // Readiness belongs to the page that was closed. If it stayed set, the next popup would be sent
  // at once instead of waiting for the new page.
  EXPECT_FALSE(*manager.is_surface_ready(SurfaceKind::notifications));
  EXPECT_EQ(capture.find("plivor::surfaces", "surface closed").size(), 1u);
  // A popup after the close is held again and makes sure of a new window.
  ASSERT_TRUE(manager.deliver_popup(json(2), "demo"));
  EXPECT_EQ(pending_popups(), std::vector<json>{json(2)});
  EXPECT_TRUE(fw.windows.contains("notifications"));

  // Closing settings without a window still clears the group and tells the bar.
  ASSERT_TRUE(manager.with_state([](SurfaceState& s) { s.settings_group = "bar"; }));
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::bar));
  ASSERT_TRUE(manager.close_surface(SurfaceKind::settings));
  EXPECT_FALSE(*manager.settings_open());
  EXPECT_EQ(fw.emitted.back().event, "settings-open-changed");
  EXPECT_EQ(fw.emitted.back().target, "bar");
}

TEST_F(Surfaces, OverlayReplayAndSettingsReadiness) {
  select();
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::overlay));
  ASSERT_TRUE(manager.surface_ready("overlay"));
  EXPECT_TRUE(fw.emitted.empty());  // nothing open, nothing sent
  ASSERT_TRUE(manager.with_state([](SurfaceState& s) {
    s.menu = SurfaceState::Menu{json::array({"a"}), 4, {}};
    s.tooltip = SurfaceState::Tooltip{"hint", 5, {}};
  }));
  // An open menu and tooltip are state and not a queue: sending them does not use them up, so a
  // reloaded page gets them again each time it reports ready.
  for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(manager.surface_ready("overlay"));
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"surface-menu", "surface-tooltip", "surface-menu", "surface-tooltip"}));
  EXPECT_EQ(fw.emitted[1].payload.dump(), R"({"generation":5,"text":"hint"})");

  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::settings, SettingsSize{300, 200}));
  // Shown directly on the fake, behind the manager's back, so that the readiness below has
  // something to hide. No settings group is open, so the window must not stay visible.
  ASSERT_TRUE(fw.show("settings"));
  ASSERT_TRUE(manager.surface_ready("settings"));
  EXPECT_FALSE(fw.windows.at("settings").visible);  // prewarmed and not asked for
  EXPECT_EQ(manager.surface_ready("Overlay").error().full_text(), "unknown surface label `Overlay`");
}

// The overlay's page waits for the bar's: the web process they share starts the bar first.
TEST_F(Surfaces, TheBarsReadinessStartsTheOverlaysPage) {
  select();
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::bar));
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::overlay));
  const auto loads = [&] {
    // The copy is kept in a local so that both iterators belong to the same list.
    const auto log = fw.log();
    return std::count(log.begin(), log.end(), "load:overlay");
  };
  // The overlay's own readiness must not start its page; only the bar's does, and it does so once.
  ASSERT_TRUE(manager.surface_ready("overlay"));
  EXPECT_EQ(loads(), 0);
  ASSERT_TRUE(manager.surface_ready("bar"));
  EXPECT_EQ(loads(), 1);
}

// A moment after the overlay is up the settings window is built hidden at its configured size,
// its page loading; readiness keeps it hidden, an opening shows that window, and a later
// readiness of the overlay builds none beside it.
TEST(SettingsPrewarm, TheWindowIsBuiltHiddenOnceTheOverlayIsUp) {
  FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  config.settings_window.width = 1000;
  boost::asio::io_context io;
  runtime::ManualClock clock;  // gone first: its sleepers end on the context
  SurfaceHooks hooks;
  hooks.clock = &clock;
  // Tasks started by the manager are queued on `io` and move only when the test drains it, which
  // keeps the timing under the test's control.
  hooks.spawn = [&io](boost::asio::awaitable<void> task) { boost::asio::co_spawn(io, std::move(task), boost::asio::detached); };
  const auto drain = [&io] {
    // A context that has run out of work stays stopped and would run nothing more without the
    // restart. `poll` runs what is ready and returns without waiting for sleepers.
    io.restart();
    io.poll();
  };
  SurfaceManager manager{"Settings", std::nullopt, fw, [&] { return config; }, hooks};
  ASSERT_TRUE(initialize_monitor_selection(manager));
  ASSERT_TRUE(manager.ensure_surface(SurfaceKind::overlay));
  ASSERT_TRUE(manager.surface_ready("overlay"));
  drain();
  EXPECT_FALSE(fw.has_window("settings"));  // the start settles first
  // The prewarm sleeps on the manual clock, so the time has to be advanced before the drain can
  // resume it.
  clock.advance(std::chrono::seconds(1));
  drain();
  ASSERT_TRUE(fw.has_window("settings"));
  EXPECT_FALSE(fw.windows.at("settings").visible);
  EXPECT_EQ(fw.windows.at("settings").spec.width, 1000u);
  ASSERT_TRUE(manager.surface_ready("settings"));
  EXPECT_FALSE(fw.windows.at("settings").visible);
  // A window that exists is not an open settings surface; that takes an opening with a group.
  EXPECT_FALSE(manager.settings_open().value());

  // Preset to a failure, so the check below fails if the coroutine has not completed by the end of
  // the drain.
  Result opened = platform::fail("not run");
  boost::asio::co_spawn(io, open_settings(manager, "system"), [&](std::exception_ptr, Result r) { opened = std::move(r); });
  drain();
  ASSERT_TRUE(opened) << opened.error().full_text();
  EXPECT_TRUE(fw.windows.at("settings").visible);  // ready already: shown at once
  const int builds = fw.builds;
  // Repeats the whole trigger, readiness and the wait of a second, to show that an existing
  // settings window stops another from being built.
  ASSERT_TRUE(manager.surface_ready("overlay"));
  clock.advance(std::chrono::seconds(1));
  drain();
  EXPECT_EQ(fw.builds, builds);
}

TEST_F(Surfaces, APoisonedLockIsReportedAndNothingChanges) {
  // From here on each operation that needs the state has to return the lock's error as a value,
  // neither throwing nor going on with state that may be half changed.
  testing::poison_lifecycle_lock(manager);
  EXPECT_EQ(manager.is_surface_ready(SurfaceKind::bar).error().full_text(), "surface lifecycle lock poisoned");
  EXPECT_EQ(manager.surface_ready("bar").error().full_text(), "surface lifecycle lock poisoned");
  EXPECT_EQ(manager.effective_monitor().error().full_text(), "surface lifecycle lock poisoned");
}

}  // namespace
}  // namespace plivor::app::surfaces
