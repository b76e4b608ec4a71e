/*
 * Drives the forwarding coroutine by hand: events published to the hub reach it through a
 * receiver, and it updates the shared store and emits to the fake surfaces. Nothing runs in the
 * background, because the io_context is polled explicitly and time moves only through a manual
 * clock. The fixture therefore settles after each step, and tests that need the listener to fall
 * behind publish to the hub directly without settling. The last two tests call
 * deliver_flyout_request without the fixture, since it needs neither the loop nor the clock.
 */
#include "core/plugin_ui/plugin_event_forwarder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "core/logging/capture.hpp"
#include "core/plugin_ui/tests/fake_surfaces.hpp"

namespace plivor::plugin_ui {
namespace {

using namespace std::chrono_literals;
using plugins::PluginEvent;
using testing::FakeSurfaces;
namespace ev = plugins::plugin_event;
using Names = std::vector<std::string>;

// The tile comes first and the plugin last, with "p" as default. No time to live is set, so tests
// that need one build the event themselves.
PluginEvent render(std::string tile, std::string target, std::string html, std::string plugin = "p") {
  return ev::Ui{std::move(plugin), std::move(tile), std::move(target), std::move(html), std::nullopt};
}

class Forwarder : public ::testing::Test {
 protected:
  // The delivery shares the surfaces and the store with the test. The popup switch is read through
  // a lambda on each call, so a test can flip it while the task is running.
  void SetUp() override {
    delivery.surfaces = surfaces;
    delivery.store = store;
    delivery.popups_enabled = [this] { return popups_enabled; };
    delivery.clock = &clock;
  }
  // Cancellation only takes effect when the loop runs again, hence the settle before the check.
  // Every fixture test thus also asserts that the coroutine finishes, whether cancelled here or
  // ended earlier.
  void TearDown() override {
    stop.emit(boost::asio::cancellation_type::terminal);
    settle();
    EXPECT_TRUE(ended);
  }
  // The store is seeded from the snapshot before the task reads its first event, so later events
  // are applied on top of that state.
  void start() {
    auto [snapshot, receiver] = hub.subscribe_with_ui_snapshot();
    store->with([&](PluginUiState& s) { s.replace_persistent(snapshot); });
    start_with(std::move(receiver));
  }
  // Lag tests call this directly with a receiver that has already overflowed. The completion
  // handler sets ended on any exit, by cancellation or by the end of the broadcast. The cache_only
  // handle must not keep the broadcast open, or the test that drops the hub would never see the
  // task end.
  void start_with(plugins::PluginEventReceiver receiver) {
    boost::asio::co_spawn(io, forward_plugin_events(delivery, std::move(receiver), hub.cache_only()),
                          boost::asio::bind_cancellation_slot(stop.slot(), [this](std::exception_ptr) { ended = true; }));
    settle();
  }
  void settle() {
    // poll() leaves the context stopped when it runs out of work, and a stopped context runs no
    // handlers until restart() is called.
    io.restart();
    io.poll();
  }
  // Settling after one event lets the task consume it before the next is published, so the
  // receiver's buffer cannot fill up this way.
  void publish(PluginEvent event) {
    hub.publish(std::move(event));
    settle();
  }
  void advance(std::chrono::milliseconds d) {
    clock.advance(d);
    settle();
  }
  // Taking has a side effect: the returned items count as delivered to the bar, so a second call
  // returns only what changed in between. Some tests call it just to clear pending items.
  std::vector<nlohmann::json> take_bar() {
    return store->with([](PluginUiState& s) { return s.select_plugin_ui_items(UiWindow::bar, std::nullopt); });
  }

  runtime::ManualClock clock;
  std::shared_ptr<FakeSurfaces> surfaces = std::make_shared<FakeSurfaces>();
  std::shared_ptr<PluginUiCache> store = std::make_shared<PluginUiCache>();
  PluginUiDelivery delivery;
  plugins::PluginEventPublisher hub = plugins::PluginEventPublisher::create();
  bool popups_enabled = true;
  bool ended = false;
  boost::asio::cancellation_signal stop;
  // Declared last and so destroyed first: handlers still held by the loop go away while the
  // signal, hub, clock and store they may refer to are alive.
  boost::asio::io_context io;
};

// The batch is timed from its first render at 0 ms. The loop ends at 50 ms with nothing emitted,
// and the further 50 ms reach the 100 ms limit.
TEST_F(Forwarder, TenRendersWithin50MsRingOnceAndTheBarTakesTheLast) {
  start();
  for (int i = 0; i < 10; ++i) {
    publish(render("t", "tile", "<p>" + std::to_string(i) + "</p>"));
    advance(5ms);
  }
  EXPECT_TRUE(surfaces->names().empty());
  advance(50ms);
  EXPECT_EQ(surfaces->names(), Names{"plugin-ui-bar"});
  // The doorbell carries the last HTML, so the bar needs no take.
  const auto& items = surfaces->emitted[0].payload.at("items");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("html"), "<p>9</p>");
  EXPECT_EQ(items[0].at("seq"), 1);
  // A successful doorbell marks its items as delivered, so a take finds nothing left.
  EXPECT_TRUE(take_bar().empty());
  // A steady stream is still delivered every 100 ms from each batch's first item.
  surfaces->take_emitted();
  for (int i = 0; i < 25; ++i) {
    publish(render("t", "tile", "s" + std::to_string(i)));
    advance(10ms);
  }
  // Renders come at 0, 10, ... 240 ms. The first batch goes out at 100 ms, the second starts with
  // the render at 100 and goes out at 200, and the third is still open at 250.
  EXPECT_EQ(surfaces->names().size(), 2u);
}

TEST_F(Forwarder, TheTaskEndsWithTheBroadcastAfterDeliveringItsBatch) {
  logging::ScopedCapture capture;
  start();
  publish(render("t", "tile", "last"));
  // Replacing the publisher closes the broadcast. The open batch must go out without the clock
  // moving, and the close must not be logged as lag.
  hub = {};
  settle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(surfaces->names(), Names{"plugin-ui-bar"});
  EXPECT_TRUE(capture.find(plugin_events_target, "plugin event listener lagged").empty());
}

TEST_F(Forwarder, ALifecycleEventEndsTheBatchAtOnce) {
  start();
  publish(render("t", "tile", "a"));
  advance(30ms);
  // Only 30 ms of the batch have passed. The pending render is sent first, so the bar sees the
  // events in the order they were published.
  publish(ev::Status{"p", plugins::PluginStatus::failed, "boom"});
  ASSERT_EQ(surfaces->names(), (Names{"plugin-ui-bar", "plugin-status"}));
  EXPECT_EQ(surfaces->emitted[1].payload.dump(), R"({"error":"boom","pluginId":"p","status":"failed"})");
  (void)take_bar();
  surfaces->take_emitted();
  publish(ev::Status{"p", plugins::PluginStatus::running, std::nullopt});
  // An absent error is sent as an explicit null; at() would throw if the key were left out.
  EXPECT_EQ(surfaces->emitted.at(0).payload.at("error"), nullptr);
}

TEST_F(Forwarder, APopupInABurstSplitsItAndGoesToAReadyWindow) {
  surfaces->window_exists = surfaces->window_ready = true;
  start();
  publish(render("t", "tile", "a"));
  publish(render("t", "popup", "<i>pop</i>"));
  (void)take_bar();
  // This render opens a new batch, so nothing more is emitted until its own 100 ms have passed.
  publish(render("t", "tile", "b"));
  EXPECT_EQ(surfaces->names(), (Names{"plugin-ui-bar", "plugin-ui"}));
  EXPECT_EQ(surfaces->concealed, 1);
  // With no time to live the ttlMs key is left out altogether, unlike a status error, which
  // becomes null.
  EXPECT_EQ(surfaces->emitted[1].payload.dump(), R"({"html":"<i>pop</i>","pluginId":"p","target":"popup","tileId":"t"})");
  advance(100ms);
  EXPECT_EQ(surfaces->names().back(), "plugin-ui-bar");
  EXPECT_EQ(surfaces->emitted.back().payload.at("items").at(0).at("html"), "b");
}

TEST_F(Forwarder, HoverForTheOpenFlyoutRingsTheOverlayToo) {
  surfaces->flyout = OpenFlyout{"plugin:p:t", 4, "pinned", false};
  start();
  // The overlay is only rung for a generation whose content was already committed. Without this
  // line the hover render would ring the bar alone.
  store->with([](PluginUiState& s) { s.commit_flyout_delivery("plugin:p:t", 4); });
  publish(render("t", "hover", "h"));
  advance(100ms);
  ASSERT_EQ(surfaces->names(), (Names{"plugin-ui-bar", "plugin-ui-overlay"}));
  // The overlay's doorbell carries no HTML, only the generation, so the window has to take the
  // items itself, as done below.
  EXPECT_EQ(surfaces->emitted[1].payload.dump(), R"({"generation":4})");
  surfaces->take_emitted();
  (void)take_bar();
  const auto taken = store->with([&](PluginUiState& s) { return s.select_plugin_ui_items(UiWindow::overlay, surfaces->flyout); });
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].at("generation"), 4);
  // Tile u is not the open one: its flyout HTML concerns neither the bar nor the overlay and rings
  // nothing, and its hover HTML then rings the bar only.
  publish(render("u", "flyout", "f"));
  advance(100ms);
  publish(render("u", "hover", "h"));
  advance(100ms);
  EXPECT_EQ(surfaces->names(), (Names{"plugin-ui-bar"}));
}

TEST_F(Forwarder, LagReplaysTheSnapshotAndDeliversBufferedLifecycleEvents) {
  logging::ScopedCapture capture;
  surfaces->flyout = OpenFlyout{"plugin:p:t", 9, "peek", true};
  // The snapshot is not put into the store, which stays empty, so what is delivered later has to
  // come from the replay or the buffered events.
  auto [snapshot, receiver] = hub.subscribe_with_ui_snapshot();
  hub.publish(render("t", "flyout", "old"));
  // 1 flyout, 67 tiles, 1 removal and 1 hover make 70 events. With 6 reported as skipped, 64 were
  // kept, so the flyout and tiles 0 to 4 are lost and "old" can only come from the replayed
  // snapshot.
  for (int i = 0; i < 67; ++i) hub.publish(render("t", "tile", std::to_string(i)));
  hub.publish(ev::Removed{"gone"});
  hub.publish(render("t", "hover", "hov"));
  start_with(std::move(receiver));
  auto lagged = capture.find(plugin_events_target, "plugin event listener lagged");
  ASSERT_EQ(lagged.size(), 1u);
  EXPECT_EQ(lagged[0].fields.dump(), R"({"skipped":6,"times":1})");
  const auto emitted = surfaces->take_emitted();
  std::vector<std::string> names;
  for (const auto& e : emitted) names.push_back(e.event);
  // The buffered removal is still sent, but the buffered renders are not rung one by one: one bar
  // doorbell and one full flyout message cover them.
  ASSERT_EQ(names, (Names{"plugin-removed", "plugin-ui-bar", "surface-flyout"}));
  EXPECT_EQ(emitted[2].payload.dump(),
            R"({"content":{"flyout":"old","hover":"hov"},"generation":9,"mode":"peek","preserveContent":true,"tileId":"plugin:p:t"})");
  EXPECT_EQ(take_bar().size(), 2u);  // hover and tile from the snapshot
  // The replayed flyout counts as delivered for its generation.
  EXPECT_FALSE(store->with([&](PluginUiState& s) { return s.has_pending_flyout_item(surfaces->flyout); }));
}

// A plugin given up while the listener was behind: its status was among the skipped events, and
// each plugin's current status is sent again; a removed plugin's is not.
TEST_F(Forwarder, LagSendsEachPluginsCurrentStatusAgain) {
  auto [snapshot, receiver] = hub.subscribe_with_ui_snapshot();
  hub.publish(ev::Status{"broken", plugins::PluginStatus::starting, std::nullopt});
  hub.publish(ev::Status{"fine", plugins::PluginStatus::running, std::nullopt});
  hub.publish(ev::Status{"gone", plugins::PluginStatus::running, std::nullopt});
  hub.publish(ev::Status{"broken", plugins::PluginStatus::failed, std::string("given up")});
  // 4 statuses, 67 tiles and 1 removal are 72 events. With 64 kept, the first 8 are skipped, and
  // all four statuses are among them, so they can only be sent from what the hub remembers.
  for (int i = 0; i < 67; ++i) hub.publish(render("t", "tile", std::to_string(i)));
  hub.publish(ev::Removed{"gone"});
  start_with(std::move(receiver));
  std::vector<std::string> statuses;
  for (const auto& e : surfaces->take_emitted())
    if (e.event == "plugin-status") statuses.push_back(e.payload.dump());
  EXPECT_EQ(statuses, (Names{R"({"error":"given up","pluginId":"broken","status":"failed"})",
                             R"({"error":null,"pluginId":"fine","status":"running"})"}));
  // The same statuses for a window that reads them instead.
  const auto kept = hub.status_snapshot();
  // One entry is left per plugin: the failure has replaced "starting" for broken, and the removal
  // has erased gone.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].plugin_id, "broken");
  EXPECT_EQ(kept[0].status, plugins::PluginStatus::failed);
  EXPECT_EQ(kept[0].error, std::optional<std::string>("given up"));
  EXPECT_EQ(kept[1].plugin_id, "fine");
}

// A render flood that keeps the listener behind: the first lag is a warning, the later ones
// are counted at debug until the next warning says how many there were.
TEST_F(Forwarder, RepeatedLagsAreWarnedOnceAndCounted) {
  logging::ScopedCapture capture;
  start();
  for (int round = 0; round < 4; ++round) {
    // 70 events without a settle overflow the buffer by 6 in each round. Four rounds take 400 ms
    // of clock time, too short for a second warning to fall due.
    for (int i = 0; i < 70; ++i) hub.publish(render("t", "tile", std::to_string(i)));
    settle();
    advance(100ms);
  }
  const auto lagged = capture.find(plugin_events_target, "plugin event listener lagged");
  ASSERT_EQ(lagged.size(), 4u);
  EXPECT_EQ(lagged[0].level, logging::Level::warn);
  EXPECT_EQ(lagged[0].fields.dump(), R"({"skipped":6,"times":1})");
  for (std::size_t i = 1; i < lagged.size(); ++i) {
    EXPECT_EQ(lagged[i].level, logging::Level::debug);
    EXPECT_EQ(lagged[i].fields.dump(), R"({"skipped":6,"counted":true})");
  }
  EXPECT_EQ(take_bar().size(), 1u) << "every lag still resynchronises the tile";
}

TEST_F(Forwarder, APoisonedLockLeavesTheStoreAndTheTaskGoesOn) {
  logging::ScopedCapture capture;
  surfaces->poisoned = true;
  start();
  // Renders are applied to the store inside the surface lock. When the lock reports poison the
  // callback is skipped, so the store stays empty and each batch logs one error.
  publish(render("t", "tile", "x"));
  advance(100ms);
  publish(render("t", "tile", "y"));
  advance(100ms);
  const auto errors = capture.find(plugin_events_target, "failed to deliver current plugin UI; reload the affected window if it stays stale");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].fields.dump(), R"({"error":"surface lifecycle lock poisoned"})");
  EXPECT_TRUE(store->with([](PluginUiState& s) { return s.entries().empty(); }));
  EXPECT_FALSE(ended);
  surfaces->poisoned = false;
}

TEST_F(Forwarder, AFailedDoorbellLogsItsChainAndStaysUndelivered) {
  logging::ScopedCapture capture;
  surfaces->failing = {"plugin-ui-bar"};
  start();
  publish(render("t", "tile", "x"));
  advance(100ms);
  const auto errors = capture.find(plugin_events_target, "failed to deliver current plugin UI; reload the affected window if it stays stale");
  ASSERT_EQ(errors.size(), 1u);
  // Each layer puts its own context in front, so the text reads from the outermost step down to
  // the cause.
  EXPECT_EQ(errors[0].fields.at("error"),
            "failed to signal pending plugin HTML to the bar: failed to emit plugin UI: emit refused");
  EXPECT_TRUE(store->with([](PluginUiState& s) { return s.has_pending_bar_item(); }));
  // The next doorbell hands the refused items out again, with a later count.
  surfaces->failing.clear();
  surfaces->take_emitted();
  publish(render("u", "tile", "y"));
  advance(100ms);
  ASSERT_EQ(surfaces->names(), Names{"plugin-ui-bar"});
  const auto& items = surfaces->emitted[0].payload.at("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("html"), "x");
  // The refused attempt already used up count 1. x comes before y because items are in key order,
  // and tile t sorts before u.
  EXPECT_EQ(items[0].at("seq"), 2);
}

TEST_F(Forwarder, SuppressedDeliveriesUpdateTheStoreWithoutDoorbells) {
  std::size_t counted = 0;
  // Returning true suppresses the doorbell for this batch. The render still enters the store as
  // pending, which is why the popup's delivery can send it.
  delivery.probe = [&](std::span<const plugins::UiEvent* const> items) {
    counted += items.size();
    return true;
  };
  start();
  publish(render("t", "tile", "x"));
  publish(render("t", "popup", "p"));  // not counted; its own delivery rings
  EXPECT_EQ(counted, 1u);
  // The popup itself is not in the list: the window is not ready, so it waits in the startup
  // queue.
  EXPECT_EQ(surfaces->names(), Names{"plugin-ui-bar"});  // rung by the popup's own delivery
  EXPECT_EQ(surfaces->emitted[0].payload.at("items").size(), 1u);
}

TEST_F(Forwarder, AFailedRegistryEmitHandsEverythingOutAgain) {
  logging::ScopedCapture capture;
  start();
  publish(render("t", "tile", "x"));
  advance(100ms);
  (void)take_bar();
  surfaces->failing = {"plugin-removed"};
  // The removed plugin does not own the stored tile. A failed lifecycle emit still marks the tile
  // undelivered, so the bar gets x a second time.
  publish(ev::Removed{"other"});
  auto errors = capture.find(plugin_events_target,
                             "failed to deliver plugin event to the shell; reload the affected window if its state stays stale");
  ASSERT_EQ(errors.size(), 1u);
  // Here error comes before channel: log fields are not sorted by key, while the payloads compared
  // elsewhere are.
  EXPECT_EQ(errors[0].fields.dump(), R"({"error":"emit refused","channel":"plugin-removed"})");
  EXPECT_EQ(take_bar().size(), 1u);
}

TEST_F(Forwarder, PluginAddedCarriesNullsForWhatIsAbsent) {
  start();
  plugins::PluginDescriptor d;
  d.plugin_id = "p";
  d.name = "P";
  publish(ev::Added{d});
  ASSERT_EQ(surfaces->names(), Names{"plugin-added"});
  // Every key is present even when the descriptor leaves its field unset, with null for the icon
  // and schema and an empty array for the tiles.
  EXPECT_EQ(surfaces->emitted[0].payload.dump(),
            R"({"iconDataUrl":null,"name":"P","pluginId":"p","settingsSchema":null,"tiles":[]})");
}

TEST_F(Forwarder, PopupsWaitForANewWindowAndTheQueueKeepsTheLatest50) {
  logging::ScopedCapture capture;
  start();
  for (int i = 1; i <= 51; ++i)
    publish(ev::Ui{"plugin" + std::to_string(i), "t", "popup", "n" + std::to_string(i), i == 1 ? std::optional<std::uint32_t>(5000) : std::nullopt});
  EXPECT_TRUE(surfaces->names().empty());
  // The window is asked for on every popup, including those after it exists, because it never
  // becomes ready in this test.
  EXPECT_EQ(surfaces->ensured, 51);
  ASSERT_EQ(surfaces->startup_queue.size(), 50u);
  // The 51st popup pushes out n1, so n2 is now the oldest. The warning names the plugin of the
  // discarded item, not of the new one.
  EXPECT_EQ(surfaces->startup_queue.front().at("html"), "n2");
  EXPECT_FALSE(surfaces->startup_queue.front().contains("ttlMs"));
  const auto warned = capture.find(notifications_target, "popup startup queue is full; oldest waiting notification discarded");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].fields.dump(), R"({"plugin":"plugin1"})");
}

TEST_F(Forwarder, PopupsOffOrAFailedWindowDropThePopup) {
  logging::ScopedCapture capture;
  popups_enabled = false;
  start();
  publish(render("t", "popup", "x"));
  // A switched-off popup is dropped before a window is requested, and nothing is logged for it.
  EXPECT_EQ(surfaces->ensured, 0);
  EXPECT_TRUE(capture.events().empty());
  popups_enabled = true;
  // The popup is dropped here too, but since it was wanted, the failure is logged as an error with
  // its plugin and tile.
  surfaces->creation_error = "surface creation on the main thread did not report back";
  publish(render("t", "popup", "x"));
  const auto errors = capture.find(notifications_target, "failed to present plugin popup");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].fields.dump(),
            R"({"error":"surface creation on the main thread did not report back","plugin_id":"p","tile_id":"t"})");
}

}  // namespace
}  // namespace plivor::plugin_ui

namespace plivor::plugin_ui {
namespace {

// Sending comes before committing: after a refused emit no generation is recorded, so the same
// request can be made again and succeeds.
TEST(FlyoutRequest, CarriesTheStoredContentAndCommitsItOnlyWhenSent) {
  auto surfaces = std::make_shared<testing::FakeSurfaces>();
  PluginUiDelivery d;
  d.surfaces = surfaces;
  d.store = std::make_shared<PluginUiCache>();
  d.store->with([](PluginUiState& s) {
    s.apply_event(plugins::plugin_event::Ui{"p", "t", "flyout", "F", std::nullopt});
  });
  const OpenFlyout open{"plugin:p:t", 2, "peek", false};
  surfaces->flyout = open;
  surfaces->failing = {"surface-flyout"};
  EXPECT_EQ(deliver_flyout_request(d, open).error(),
            "failed to deliver the flyout request: failed to emit flyout UI: emit refused");
  EXPECT_FALSE(d.store->with([](PluginUiState& s) { return s.flyout_generation(); }));
  surfaces->failing.clear();
  ASSERT_TRUE(deliver_flyout_request(d, open));
  EXPECT_EQ(surfaces->emitted.at(0).payload.dump(),
            R"({"content":{"flyout":"F","hover":null},"generation":2,"mode":"peek","preserveContent":false,"tileId":"plugin:p:t"})");
  EXPECT_EQ(d.store->with([](PluginUiState& s) { return s.flyout_generation(); }), 2u);
  // Committing also marks the sent content as delivered, so the overlay is not rung for HTML it
  // already has.
  EXPECT_FALSE(d.store->with([&](PluginUiState& s) { return s.has_pending_flyout_item(open); }));
}

// The request must equal the open flyout in every field. Each case but the closed one changes a
// single field, and a mismatch counts as success, not as an error.
TEST(FlyoutRequest, AStaleRequestSendsNothingAndCommitsNothing) {
  auto surfaces = std::make_shared<testing::FakeSurfaces>();
  PluginUiDelivery d;
  d.surfaces = surfaces;
  d.store = std::make_shared<PluginUiCache>();
  d.store->with([](PluginUiState& s) { s.apply_event(plugins::plugin_event::Ui{"p", "t", "flyout", "F", std::nullopt}); });
  const OpenFlyout asked{"plugin:p:t", 2, "peek", false};
  // closed, superseded, pinned meanwhile, another tile, preserved content
  const std::vector<std::optional<OpenFlyout>> opens = {std::nullopt,
                                                        OpenFlyout{"plugin:p:t", 3, "peek", false},
                                                        OpenFlyout{"plugin:p:t", 2, "pinned", false},
                                                        OpenFlyout{"plugin:p:u", 2, "peek", false},
                                                        OpenFlyout{"plugin:p:t", 2, "peek", true}};
  for (const auto& open : opens) {
    surfaces->flyout = open;
    EXPECT_TRUE(deliver_flyout_request(d, asked));
  }
  EXPECT_TRUE(surfaces->emitted.empty());
  EXPECT_FALSE(d.store->with([](PluginUiState& s) { return s.flyout_generation(); }));
  surfaces->poisoned = true;
  // The lock error is returned as it is, without the prefix that a failed emit gets.
  EXPECT_EQ(deliver_flyout_request(d, asked).error(), "surface lifecycle lock poisoned");
}

}  // namespace
}  // namespace plivor::plugin_ui
