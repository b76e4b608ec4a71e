// The road from a tile to its flyout over the fake framework, through the dispatcher as the
// windows call it: opening, promotion, placement, close and clear; the openers' checks;
// tooltips and context menus beside a flyout; the focus grace and the pointer watchdog on
// virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/surfaces/focus.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/overlay.hpp"
#include "app/surfaces/overlay_clear.hpp"
#include "app/surfaces/pointer.hpp"
#include "app/surfaces/surface_commands.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/virtual_time.hpp"
#include "core/logging/capture.hpp"
#include "app/commands/tests/call_now.hpp"

namespace plivor::app::surfaces {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Joins a real SurfaceManager and dispatcher to the fake framework and a virtual clock.
// Declaration order matters: `clock` needs `io` to be constructed, and `fw` comes first so that it
// is destroyed after the manager built on it.
struct FlyoutRoad : ::testing::Test {
  testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  host::StateRegistry state;
  std::shared_ptr<SurfaceManager> manager;
  commands::Dispatcher dispatcher{{}};
  boost::asio::io_context io;
  testing::VirtualTime clock{io};
  // The plugin UI sender's side of a flyout replay; none: the manager has no sender.
  std::function<Result(const FlyoutRequest&)> deliver;

  // Whether the manager gets a sender is decided here, once, so a fixture that wants one must set
  // `deliver` in its constructor, which GoogleTest runs before SetUp. The hook reads `deliver`
  // through `this` at call time, so a test may swap in another function later.
  void SetUp() override {
    SurfaceHooks hooks{.clock = clock.clock()};
    if (deliver) hooks.deliver_flyout = [this](const FlyoutRequest& r) { return deliver(r); };
    manager = std::make_shared<SurfaceManager>("t", std::nullopt, fw, [this] { return config; }, std::move(hooks));
    state.manage(manager);
    bind_surface_commands(dispatcher);
    use_monitor(1.0, {0, 0});
  }

  // Sets up one monitor and a 1920x40 bar at `bar_origin`, and makes sure both windows exist. The
  // scale travels with the monitor, while `fw.scale` stays at 1.0. An ASSERT that fails here
  // leaves this helper but does not stop the calling test.
  void use_monitor(double scale, Point bar_origin) {
    fw.monitors = {testing::monitor("m", {0, 0, 1920, 1040}, scale, true)};
    ASSERT_TRUE(initialize_monitor_selection(*manager));
    ASSERT_TRUE(manager->ensure_surface(SurfaceKind::bar));
    ASSERT_TRUE(manager->ensure_surface(SurfaceKind::overlay));
    ASSERT_TRUE(manager->with_state([&](SurfaceState& s) { s.bar_rect = Rect{bar_origin.x, bar_origin.y, 1920, 40}; }));
    // Drops what the setup itself recorded, so that tests count from zero.
    fw.operations.clear();
    fw.emitted.clear();
  }

  commands::CommandResult call(std::string window, std::string command, json args = json::object()) {
    return commands::testing::call_now(dispatcher, state, window, std::move(command), std::move(args));
  }

  // Folds the result into one string, "ok" or the error text, so that tables of cases can compare
  // success and refusal in the same way.
  std::string error_of(std::string window, std::string command, json args) {
    auto answer = call(std::move(window), std::move(command), std::move(args));
    return answer ? std::string("ok") : answer.error();
  }

  // Returns copies, which stay valid when a test clears `fw.emitted`. Both broadcast and targeted
  // events match; `target` tells them apart.
  std::vector<testing::Emitted> sent(std::string_view name) {
    std::vector<testing::Emitted> out;
    for (const auto& e : fw.emitted)
      if (e.event == name) out.push_back(e);
    return out;
  }

  // A copy of the whole state, so two of them can be compared across a step. It dereferences the
  // answer without a check and so needs a manager that can give its state.
  SurfaceState snapshot() { return *manager->with_state([](SurfaceState& s) { return s; }); }

  // The trigger is given relative to the calling window, not to the screen; the placement tests
  // add the bar's origin to it.
  static json open_args(std::string tile, std::string mode = "peek") {
    return {{"tileId", std::move(tile)}, {"mode", std::move(mode)}, {"trigger", {{"x", 100}, {"y", 4}, {"w", 32}, {"h", 32}}}};
  }
  // The width of 300 is what the expected positions are worked out from: half of it, 150, is taken
  // off the tile's centre.
  static json measure(std::uint64_t generation) {
    return {{"measure",
             {{"generation", generation}, {"width", 300}, {"height", 200}, {"inset", 8}, {"gap", 6}, {"pointerReserve", 10}}}};
  }

  // With 0ms no time passes, but spawned work that is ready gets to run.
  void run_for(std::chrono::milliseconds d) { clock.advance(d); }
};

// Follows one peek through its whole life. The generation read after the open ties the steps
// together: the measure, the promotion request and the close all carry it.
TEST_F(FlyoutRoad, PeekPlacedPromotedClosedAndCleared) {
  ASSERT_TRUE(manager->surface_ready("overlay"));
  // Planted directly in the state, so that the open has a tooltip to close; its event must come
  // before the flyout's.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.tooltip = SurfaceState::Tooltip{"t", 3, {0, 0, 1, 1}}; }));
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main")));
  const std::uint64_t g = snapshot().flyout->request.generation;
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"tooltip-closed", "surface-flyout"}));
  const auto flyout = sent("surface-flyout").at(0).payload;
  EXPECT_EQ(flyout["generation"], g);
  EXPECT_EQ(flyout["mode"], "peek");
  // Without a sender the opener emits the flyout itself, with both content slots null.
  EXPECT_EQ(flyout["content"], (ordered_json{{"hover", nullptr}, {"flyout", nullptr}}));
  // Staged but not yet measured, so the overlay has no place to appear at and stays concealed
  // until measure_flyout.
  EXPECT_TRUE(fw.windows.at("overlay").concealed);
  EXPECT_FALSE(snapshot().tooltip);

  ASSERT_TRUE(call("overlay", "measure_flyout", measure(g)));
  ASSERT_EQ(sent("overlay-placement").size(), 1u);
  EXPECT_EQ(sent("overlay-placement")[0].payload["generation"], g);
  EXPECT_TRUE(fw.windows.at("overlay").visible);

  // The bar asks for pinned on the placed peek: only the promotion request, same generation.
  fw.emitted.clear();
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main", "pinned")));
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"flyout-pin-requested"}));
  // The payload is the bare generation number, not an object.
  EXPECT_EQ(fw.emitted[0].payload, ordered_json(g));
  EXPECT_EQ(snapshot().flyout->request.generation, g);

  fw.emitted.clear();
  ASSERT_TRUE(call("overlay", "close_flyout", {{"generation", g}}));
  // One close is announced twice, once for the overlay and once for the bar.
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"flyout-closed", "flyout-closed"}));
  EXPECT_EQ(fw.emitted[0].payload["generation"], g);
  // Closing conceals the overlay and leaves the window shown underneath; the hide comes with
  // finalize_overlay_clear, which the overlay has to call itself.
  EXPECT_TRUE(fw.windows.at("overlay").concealed);
  ASSERT_TRUE(call("overlay", "finalize_overlay_clear"));
  EXPECT_FALSE(fw.windows.at("overlay").visible);
  EXPECT_EQ(fw.log().back(), "hide:overlay");
  EXPECT_EQ(error_of("bar", "finalize_overlay_clear", json::object()), "only the overlay surface can finalize its clear");
}

TEST_F(FlyoutRoad, PinnedBeforeThePeekIsPlacedRestagesAndAnUnreadyOverlayWaits) {
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main")));
  EXPECT_TRUE(sent("surface-flyout").empty());  // not ready: held
  const auto first = snapshot().flyout->request.generation;
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main", "pinned")));
  // The peek was not placed yet, so there is nothing on screen to promote: the pinned request is
  // staged anew under the next generation.
  EXPECT_EQ(snapshot().flyout->request.generation, first + 1);
  ASSERT_TRUE(manager->surface_ready("overlay"));
  // Readiness releases the latest request alone. The peek that it replaced is not sent.
  ASSERT_EQ(sent("surface-flyout").size(), 1u);
  EXPECT_EQ(sent("surface-flyout")[0].payload["mode"], "pinned");
  EXPECT_TRUE(sent("flyout-pin-requested").empty());
}

struct FlyoutRoadWithSender : FlyoutRoad {
  std::vector<FlyoutRequest> delivered;
  // Set in the constructor because SetUp looks at `deliver` when it builds the hooks.
  FlyoutRoadWithSender() {
    deliver = [this](const FlyoutRequest& r) -> Result {
      delivered.push_back(r);
      return {};
    };
  }
};

TEST_F(FlyoutRoadWithSender, TheTilesContentTravelsThroughThePluginUiSender) {
  ASSERT_TRUE(manager->surface_ready("overlay"));
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main", "pinned")));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].tile_id, "plugin:clock:main");
  EXPECT_EQ(delivered[0].mode, FlyoutMode::pinned);
  // The sender gets the generation that the overlay counter holds after the open, so content and
  // placement can be matched.
  EXPECT_EQ(delivered[0].generation, snapshot().overlay_generation);
  EXPECT_TRUE(sent("surface-flyout").empty());  // the sender emits it, not the opener
  // Takes effect at once, since the hook calls whatever `deliver` holds at that moment.
  deliver = [](const FlyoutRequest&) -> Result { return platform::fail("the page is gone"); };
  EXPECT_EQ(error_of("bar", "open_flyout", open_args("plugin:clock:main")), "the page is gone");
  // The earlier flyout was pinned, so peek shows that the second request replaced it although its
  // delivery failed.
  EXPECT_EQ(snapshot().flyout->request.mode, FlyoutMode::peek);  // staged all the same
}

// A flyout the bar opened follows its tile: a move of the tile in the bar window, or of the bar
// window itself, places it beside the tile again, its content not asked for again.
TEST_F(FlyoutRoadWithSender, AFlyoutTheBarOpenedFollowsItsTile) {
  // A bar away from the left edge makes its origin show up in the expected positions; an origin of
  // 0 would hide a forgotten offset.
  use_monitor(1.0, {200, 1000});
  ASSERT_TRUE(manager->surface_ready("overlay"));
  const std::string tile = "plugin:clock:main";
  ASSERT_TRUE(call("bar", "open_flyout", open_args(tile, "pinned")));
  const std::uint64_t g = snapshot().flyout->request.generation;
  const auto at = [](int x, int w = 32) { return json{{"x", x}, {"y", 4}, {"w", w}, {"h", 32}}; };
  const auto move = [&](std::string window, std::string id, json trigger) {
    return error_of(std::move(window), "move_flyout", {{"tileId", std::move(id)}, {"trigger", std::move(trigger)}});
  };
  // Before the overlay measured it, a move only tells where the tile is now.
  EXPECT_EQ(move("bar", tile, at(110)), "ok");
  // No size is known yet, so there is nothing to place. The new spot is kept, and the first
  // placement below uses 110 instead of the 100 from the open.
  EXPECT_TRUE(sent("overlay-placement").empty());
  ASSERT_TRUE(call("overlay", "measure_flyout", measure(g)));
  EXPECT_EQ(fw.windows.at("overlay").position.x, 176);  // centred on 200 + 110 + 16, 300 wide
  struct Case {
    const char* what;
    std::string window, tile;
    json trigger;
    std::string answer;
    std::optional<std::int32_t> x;  // where the overlay is placed again; none: not placed
  };
  // The rows run in order on one flyout and build on each other. Moved left: 200 + 40 + 16 - 150 =
  // 106. Grown to 132 wide: 200 + 40 + 66 - 150 = 156. At the edge the centred position would be
  // 1766, past the last one that fits, 1920 - 300 = 1620, and the answer is 8 short of that, 1612.
  // Rows without an x must leave the overlay where it was.
  const std::vector<Case> cases{
      {"the same place", "bar", tile, at(110), "ok", std::nullopt},
      {"the tile moved left", "bar", tile, at(40), "ok", 106},
      {"the tile grew", "bar", tile, at(40, 132), "ok", 156},
      {"another tile", "bar", "plugin:clock:other", at(500), "ok", std::nullopt},
      {"from the overlay", "overlay", tile, at(500), "only the bar moves a flyout with its tile", std::nullopt},
      {"a tile without a width", "bar", tile, at(500, 0), "flyout trigger must have a visible bounded size", std::nullopt},
      {"to the screen's edge", "bar", tile, at(1700), "ok", 1612},
      {"back", "bar", tile, at(40, 132), "ok", 156},
  };
  for (const auto& c : cases) {
    // Counted before the call, so a row is judged by what it adds and not by the running total.
    const std::size_t placed = sent("overlay-placement").size();
    const Point before = fw.windows.at("overlay").position;
    EXPECT_EQ(move(c.window, c.tile, c.trigger), c.answer) << c.what;
    EXPECT_EQ(sent("overlay-placement").size(), placed + (c.x ? 1 : 0)) << c.what;
    EXPECT_EQ(fw.windows.at("overlay").position.x, c.x.value_or(before.x)) << c.what;
  }
  // Following the tile does not restage the flyout, so the generation from the open still holds.
  EXPECT_EQ(snapshot().flyout->request.generation, g);
  EXPECT_EQ(delivered.size(), 1u) << "the content was sent once, at the open";
  // The bar window placed 100 px further left: the flyout follows its tile there.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.bar_rect->x = 100; }));
  // Stays empty if the coroutine does not finish, which the assertion below tells apart from a
  // finished one that failed.
  std::optional<Result> followed;
  boost::asio::co_spawn(io, follow_bar_with_flyout(*manager), [&](std::exception_ptr, Result r) { followed = r; });
  // An io_context that ran out of work stays stopped, and poll() would then return without running
  // anything.
  io.restart();
  io.poll();
  ASSERT_TRUE(followed && *followed);
  // The tile's last trigger, 40 and 132 wide, is still remembered: 100 + 40 + 66 - 150 = 56.
  EXPECT_EQ(fw.windows.at("overlay").position.x, 56);
  // Closed, or opened by the overlay, it no longer follows the bar's tile.
  ASSERT_TRUE(call("bar", "close_flyout", {{"generation", g}}));
  EXPECT_EQ(move("bar", tile, at(300)), "ok");
  // The late move is accepted but does not bring the closed flyout back.
  EXPECT_FALSE(snapshot().flyout);
  ASSERT_TRUE(call("overlay", "open_flyout", open_args(tile, "pinned")));
  ASSERT_TRUE(call("overlay", "measure_flyout", measure(snapshot().flyout->request.generation)));
  const std::size_t placed = sent("overlay-placement").size();
  EXPECT_EQ(move("bar", tile, at(300)), "ok");
  // The tile id is the same, but the overlay opened this flyout, so the bar's move is accepted
  // without placing it.
  EXPECT_EQ(sent("overlay-placement").size(), placed);
}

TEST_F(FlyoutRoad, OpenerChecksAnswerInOrder) {
  // "plugin:" is 7 characters, so this id has exactly 512, the longest one accepted; the table
  // adds one more character to cross the limit.
  const std::string key512 = "plugin:" + std::string(505, 'a');
  // The settings row breaks two rules and gets the answer about the window, so that check comes
  // before the tile id. The last rows test the size bounds, 16384 accepted against 16385 and 0
  // refused, and give the trigger as an array, which is read as x, y, w, h.
  const struct {
    std::string window;
    json args;
    std::string answer;
  } cases[] = {
      {"bar", open_args("plugin:"), "ok"},
      {"bar", open_args(key512), "ok"},
      {"bar", open_args(key512 + "a"), "flyout tile id must be a namespaced plugin tile"},
      {"bar", open_args("Plugin:clock:main"), "flyout tile id must be a namespaced plugin tile"},
      {"settings", open_args("Plugin:"), "flyouts can only originate from the bar or overlay"},
      {"bar", {{"tileId", "plugin:a:b"}, {"mode", "peek"}, {"trigger", {0, 0, 16384, 1}}}, "ok"},
      {"bar", {{"tileId", "plugin:a:b"}, {"mode", "peek"}, {"trigger", {-5, -5, 16385, 1}}},
       "flyout trigger must have a visible bounded size"},
      {"bar", {{"tileId", "plugin:a:b"}, {"mode", "peek"}, {"trigger", {0, 0, 10, 0}}},
       "flyout trigger must have a visible bounded size"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.window, "open_flyout", c.args), c.answer) << c.args.dump();
  // An unknown mode is refused while the arguments are read. The check looks for part of the
  // message, as the rest of its wording is not fixed here.
  EXPECT_NE(error_of("bar", "open_flyout", open_args("plugin:a:b", "hover")).find("invalid args `mode`"), std::string::npos);
}

TEST_F(FlyoutRoad, EdgeMoveClosesEverythingAndAdvancesTheCounters) {
  ASSERT_TRUE(manager->surface_ready("overlay"));
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main")));
  const auto before = snapshot();
  fw.emitted.clear();
  boost::asio::co_spawn(io, clear_overlays_before_edge_move(*manager, config::BarPosition::top),
                        [](std::exception_ptr, Result r) { EXPECT_TRUE(r); });
  // No time needs to pass: the clear finishes without waiting on the clock.
  run_for(0ms);
  const auto after = snapshot();
  // Three counters advance by exactly one, so work that remembers an earlier value can tell that
  // it is out of date.
  EXPECT_EQ(after.bar_edge_epoch, before.bar_edge_epoch + 1);
  EXPECT_EQ(after.autohide_generation, before.autohide_generation + 1);
  EXPECT_EQ(after.overlay_generation, before.overlay_generation + 1);
  EXPECT_FALSE(after.flyout);
  // The old rectangle is dropped while the new edge waits in `pending_bar_edge`.
  EXPECT_FALSE(after.bar_rect);
  EXPECT_EQ(after.pending_bar_edge, config::BarPosition::top);
  // The overlay is told before the bar here; a flyout closed by a context menu is announced to the
  // bar first.
  ASSERT_EQ(sent("flyout-closed").size(), 2u);
  EXPECT_EQ(sent("flyout-closed")[0].target, "overlay");
  EXPECT_EQ(sent("flyout-closed")[1].target, "bar");
}

// Covers the text limits first, then how a tooltip keeps or changes its generation, then the
// flyout that blocks it.
TEST_F(FlyoutRoad, TooltipTextTriggerAndGeneration) {
  ASSERT_TRUE(manager->surface_ready("overlay"));
  const json trigger = {{"x", 10}, {"y", 2}, {"w", 20}, {"h", 20}};
  const std::string ohs(2048, 'o');
  std::string wide;
  for (int i = 0; i < 2048; ++i) wide += "\xc3\xa9";  // é: 2 bytes, one scalar
  // The limit counts characters after trimming, not bytes: 2048 two-byte letters are 4096 bytes
  // and pass, while 2049 plain ones do not, and three spaces count as empty. The notifications row
  // has empty text as well, yet gets the answer about the window, which is checked first.
  const struct {
    std::string window;
    std::string text;
    std::string answer;
  } cases[] = {
      {"bar", "   ", "tooltip text must contain between 1 and 2048 characters"},
      {"bar", "", "tooltip text must contain between 1 and 2048 characters"},
      {"bar", wide, "ok"},
      {"bar", ohs + "o", "tooltip text must contain between 1 and 2048 characters"},
      {"notifications", "", "tooltips can only originate from the bar or overlay"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.window, "open_tooltip", {{"text", c.text}, {"trigger", trigger}}), c.answer) << c.text.size();

  // The accepted row above opened a tooltip, and its events would upset the counts below.
  fw.emitted.clear();
  fw.operations.clear();
  ASSERT_TRUE(call("bar", "open_tooltip", {{"text", "  Volume 40%\n"}, {"trigger", trigger}}));
  const auto g = snapshot().tooltip->generation;
  ASSERT_TRUE(call("bar", "open_tooltip", {{"text", "Volume 45%"}, {"trigger", trigger}}));
  const auto tips = sent("surface-tooltip");
  ASSERT_EQ(tips.size(), 2u);
  // The surrounding spaces and the newline are gone: the trimmed text is what gets sent.
  EXPECT_EQ(tips[0].payload, (ordered_json{{"generation", g}, {"text", "Volume 40%"}}));
  EXPECT_EQ(tips[1].payload["generation"], g);  // same trigger keeps its generation
  // Changing the text in place must not make the overlay vanish and come back.
  EXPECT_EQ(std::count(fw.operations.begin(), fw.operations.end(), "conceal:overlay"), 0);

  // One pixel is enough to make it another trigger, which takes a new generation from the overlay
  // counter.
  json moved = trigger;
  moved["x"] = 11;
  ASSERT_TRUE(call("bar", "open_tooltip", {{"text", "Volume 45%"}, {"trigger", moved}}));
  EXPECT_EQ(snapshot().tooltip->generation, snapshot().overlay_generation);
  EXPECT_GT(snapshot().tooltip->generation, g);

  // Under a flyout no tooltip opens and the counter stays.
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main")));
  const auto counter = snapshot().overlay_generation;
  // Still answers ok: a tooltip suppressed by a flyout is not an error for the caller.
  ASSERT_TRUE(call("bar", "open_tooltip", {{"text", "x"}, {"trigger", trigger}}));
  EXPECT_EQ(snapshot().overlay_generation, counter);
  EXPECT_FALSE(snapshot().tooltip);
}

TEST_F(FlyoutRoad, ContextMenuPayloadKeepFlyoutAndAnchor) {
  const json anchor = {{"x", 10}, {"y", 20}};
  // `keep` defaults to false, so a plain menu() call asks for an open flyout to be closed.
  auto menu = [&](json items, bool keep = false) {
    return error_of("bar", "open_context_menu", {{"items", std::move(items)}, {"anchor", anchor}, {"keepFlyout", keep}});
  };
  EXPECT_EQ(menu(json::object()), "context menu items must be an array");
  EXPECT_EQ(menu(nullptr), "context menu items must be an array");
  // ["xxx…"]: 4 bytes of brackets and quotes around the string.
  EXPECT_EQ(menu(json::array({std::string(65532, 'x')})), "ok");
  // 65533 + 4 = 65537 bytes, one past the limit of 65536; the string before it lands exactly on
  // the limit.
  EXPECT_EQ(menu(json::array({std::string(65533, 'x')})), "context menu payload exceeds 64 KiB");
  // An anchor with an extra key is refused and not read as x and y with the rest ignored.
  EXPECT_NE(error_of("bar", "open_context_menu", {{"items", json::array()}, {"anchor", {{"x", 1}, {"y", 2}, {"z", 3}}},
                                                   {"keepFlyout", false}})
                .find("invalid args `anchor`"),
            std::string::npos);
  // The items are not an array either, so this answer shows that the window is checked first.
  EXPECT_EQ(error_of("settings", "open_context_menu", {{"items", 1}, {"anchor", anchor}, {"keepFlyout", false}}),
            "context menus can only originate from the bar or overlay");

  ASSERT_TRUE(manager->surface_ready("overlay"));
  ASSERT_TRUE(call("bar", "open_flyout", open_args("plugin:clock:main")));
  fw.emitted.clear();
  // An empty array is a valid menu, and with keepFlyout set it opens beside the flyout.
  EXPECT_EQ(menu(json::array(), true), "ok");
  EXPECT_TRUE(snapshot().flyout);
  EXPECT_TRUE(sent("flyout-closed").empty());
  EXPECT_EQ(menu(json::array({{{"id", "a"}}})), "ok");
  EXPECT_FALSE(snapshot().flyout);
  ASSERT_EQ(sent("flyout-closed").size(), 2u);
  EXPECT_EQ(sent("flyout-closed")[0].target, "bar");
  const auto menus = sent("surface-menu");
  ASSERT_EQ(menus.size(), 2u);
  // The kept flyout did not make the two menus share a generation: the second takes the next one.
  EXPECT_EQ(menus[1].payload["generation"], menus[0].payload["generation"].get<std::uint64_t>() + 1);
}

TEST_F(FlyoutRoad, MenuAnchorMapsWithTheWindowOriginAndScale) {
  use_monitor(1.5, {-1920, 0});
  ASSERT_TRUE(call("bar", "open_context_menu", {{"items", json::array()}, {"anchor", {10, 20}}, {"keepFlyout", false}}));
  // Scaled first, then shifted by the bar's origin: -1920 + 10 * 1.5 = -1905 and 0 + 20 * 1.5 =
  // 30.
  EXPECT_EQ(snapshot().menu->anchor, (Point{-1905, 30}));
  use_monitor(1.25, {0, 0});
  ASSERT_TRUE(call("bar", "open_context_menu", {{"items", json::array()}, {"anchor", {2, 2}}, {"keepFlyout", false}}));
  // 2 * 1.25 = 2.5, and the half is rounded up to 3.
  EXPECT_EQ(snapshot().menu->anchor, (Point{3, 3}));
}

// Writes the flyout straight into the state, so the focus rules can be tried with chosen
// generations and without opening, measuring or placing anything.
struct FocusGrace : FlyoutRoad {
  // `focused_at` is compared with the flyout's generation: equal values make a focus loss count,
  // while an older `focused_at` makes it stale.
  void pinned(std::uint64_t generation, std::uint64_t focused_at) {
    ASSERT_TRUE(manager->with_state([&](SurfaceState& s) {
      s.overlay_generation = generation;
      s.flyout = SurfaceState::Flyout{{"plugin:clock:main", generation, FlyoutMode::pinned, false}, {0, 0, 1, 1}, {}, {}};
      s.focused_at = focused_at;
      s.overlay_focused = false;
    }));
  }
  // Starts the watch and returns; the grace passes when the test calls run_for.
  void lose_focus() { boost::asio::co_spawn(io, watch_overlay_focus(manager), boost::asio::detached); }
};

TEST_F(FocusGrace, APinnedFlyoutGoesAfterTheGraceUnlessFocusReturnsOrTheLossIsStale) {
  // Has to exist before the focus losses, whose log lines are checked at the end of the second and
  // third parts.
  logging::ScopedCapture capture;
  pinned(7, 7);
  lose_focus();
  // The grace is 50ms: the flyout must still be there at 49 and be gone one millisecond later.
  run_for(49ms);
  EXPECT_TRUE(snapshot().flyout);
  run_for(1ms);
  EXPECT_FALSE(snapshot().flyout);
  EXPECT_EQ(snapshot().overlay_generation, 8u);
  ASSERT_EQ(sent("flyout-closed").size(), 2u);
  // The event names the generation that was closed, 7, although the counter has already moved on
  // to 8.
  EXPECT_EQ(sent("flyout-closed")[0].payload["generation"], 7);
  EXPECT_EQ(sent("flyout-closed")[1].target, "bar");

  pinned(9, 9);
  lose_focus();
  run_for(20ms);
  // Focus returns at 20ms and the clock then runs to 60, past the end of the grace, where the
  // flyout has to survive.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.overlay_focused = true; }));
  run_for(40ms);
  EXPECT_TRUE(snapshot().flyout);
  EXPECT_EQ(capture.find(focus_target, "overlay regained focus within the grace; keeping it").size(), 1u);

  pinned(11, 10);  // opened after the overlay last gained focus
  lose_focus();
  run_for(60ms);
  EXPECT_TRUE(snapshot().flyout);
  EXPECT_EQ(capture.find(focus_target, "ignored stale overlay focus loss").size(), 1u);
}

TEST_F(FocusGrace, APeekAloneStaysAndTwoLossesDismissOnce) {
  pinned(3, 3);
  // Same generation and focus values as a flyout that would be dismissed, so the mode alone makes
  // the difference.
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.flyout->request.mode = FlyoutMode::peek; }));
  lose_focus();
  run_for(60ms);
  EXPECT_TRUE(snapshot().flyout);

  pinned(5, 5);
  ASSERT_TRUE(manager->with_state([](SurfaceState& s) { s.menu = SurfaceState::Menu{json::array(), 5, {0, 0}}; }));
  lose_focus();
  run_for(10ms);
  // The second loss falls inside the first one's grace. The graces end at 50 and 60ms, and the run
  // goes on to 70 to cover both.
  lose_focus();
  run_for(60ms);
  EXPECT_EQ(sent("menu-closed").size(), 1u);
  // Two events make one dismissal, one for each window; a second dismissal would have made four.
  EXPECT_EQ(sent("flyout-closed").size(), 2u);
}

TEST_F(FlyoutRoad, OverlayPointerIsRelayedToTheBar) {
  ASSERT_TRUE(call("overlay", "set_overlay_pointer", {{"inside", true}}));
  ASSERT_EQ(sent("overlay-pointer").size(), 1u);
  // The payload is a bare boolean, not an object.
  EXPECT_EQ(sent("overlay-pointer")[0].payload, ordered_json(true));
  EXPECT_NE(error_of("overlay", "set_overlay_pointer", {{"inside", "yes"}}).find("invalid args `inside`"), std::string::npos);
  ASSERT_TRUE(fw.destroy("bar"));
  // The fake's emit_to would record an event for a missing window, so the unchanged count shows
  // that the command itself skips a bar that is gone.
  ASSERT_TRUE(call("overlay", "set_overlay_pointer", {{"inside", false}}));
  EXPECT_EQ(sent("overlay-pointer").size(), 1u);
}

TEST_F(FlyoutRoad, WatchdogAsksNobodyWhileThePointerRestsOutsideTheBar) {
  // Set before the watchdog starts, so it has a movement count to compare with and can go to sleep
  // while the count stands still.
  fw.activity = 7;
  boost::asio::co_spawn(io, run_native_pointer_watchdog(manager), boost::asio::detached);
  run_for(150ms);
  ASSERT_EQ(sent("bar-pointer-sample").size(), 1u);  // the first round always reports
  EXPECT_EQ(sent("bar-pointer-sample")[0].payload, ordered_json(nullptr));
  run_for(150ms * 5);
  EXPECT_EQ(fw.samples, 1);  // reported outside and not moved since: no hover state to clean up
  EXPECT_EQ(clock.pending(), 0u);  // and no round waits on the clock: the watchdog sleeps
  fw.pointer_moved(8);
  run_for(150ms);
  EXPECT_EQ(fw.samples, 2);  // it moved, still outside: nothing sent
  run_for(150ms * 3);
  EXPECT_EQ(fw.samples, 2);
  fw.pointer = std::array<double, 2>{3, 4};
  fw.pointer_moved(9);
  run_for(150ms);
  ASSERT_EQ(sent("bar-pointer-sample").size(), 2u);
  EXPECT_EQ(sent("bar-pointer-sample")[1].payload, ordered_json::array({3, 4}));
  run_for(150ms * 3);
  // One sample on entering the bar made 3, and three more rounds make 6.
  EXPECT_EQ(fw.samples, 6);  // inside, every round samples, moved or not
  fw.failing.insert("sample");
  run_for(150ms * 2);
  // The fake counts a sample before it fails it, so two failing rounds take 6 to 8.
  EXPECT_EQ(fw.samples, 8);  // a failing sampler is retried every round
  ASSERT_TRUE(fw.destroy("bar"));
  run_for(150ms);
  // With the bar gone the watchdog ends at its next round and leaves no timer behind.
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(FlyoutRoad, ASleepingWatchdogWakesOnAResampleAndKeepsItsRounds) {
  fw.activity = 7;
  boost::asio::co_spawn(io, run_native_pointer_watchdog(manager), boost::asio::detached);
  // The first of these rounds samples and finds the pointer outside; the other two find the
  // watchdog asleep.
  run_for(150ms * 3);
  ASSERT_EQ(fw.samples, 1);
  ASSERT_EQ(clock.pending(), 0u);
  // A window that covered the bar went away: the pointer rests over the bar without moving, and
  // the resample after the surface change finds it there. The watchdog's rounds go on.
  fw.pointer = std::array<double, 2>{5, 6};
  boost::asio::co_spawn(io, resample_bar_pointer(manager), boost::asio::detached);
  // The resample reports without waiting for a round, so its event is there before time moves.
  run_for(0ms);
  ASSERT_EQ(sent("bar-pointer-sample").size(), 2u);
  EXPECT_EQ(fw.samples, 2);
  run_for(149ms);
  // The resample at 0ms woke the watchdog, whose next round is due a full 150ms later and not at
  // once.
  EXPECT_EQ(fw.samples, 2);
  run_for(1ms);
  EXPECT_EQ(fw.samples, 3);  // one round after the wake, as every round
  run_for(150ms * 2);
  EXPECT_EQ(fw.samples, 5);
  EXPECT_EQ(sent("bar-pointer-sample").size(), 2u);  // unchanged inside: nothing more sent
  // Back outside and still: it sleeps again after the round that saw it.
  fw.pointer.reset();
  run_for(150ms);
  ASSERT_EQ(sent("bar-pointer-sample").size(), 3u);
  // The third event is the change to outside. It took the sixth sample, and the four rounds after
  // it add none.
  EXPECT_EQ(sent("bar-pointer-sample")[2].payload, ordered_json(nullptr));
  run_for(150ms * 4);
  EXPECT_EQ(fw.samples, 6);
  EXPECT_EQ(clock.pending(), 0u);
  // Woken with the bar gone, it ends at its round without a sample.
  ASSERT_TRUE(fw.destroy("bar"));
  // The movement is needed here: a sleeping watchdog has no round in which to notice that the bar
  // went away.
  fw.pointer_moved(8);
  run_for(150ms);
  EXPECT_EQ(fw.samples, 6);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(FlyoutRoad, WatchdogSendsChangesAndAResampleIsCorrectedByTheNextRound) {
  logging::ScopedCapture capture;
  // `fw.activity` stays empty in this test, so no movement count is available; the pointer is
  // inside the bar from the first round.
  fw.pointer = std::array<double, 2>{100.5, 12};
  boost::asio::co_spawn(io, run_native_pointer_watchdog(manager), boost::asio::detached);
  run_for(150ms * 3);
  // Three rounds saw the same position, and one event was enough.
  ASSERT_EQ(sent("bar-pointer-sample").size(), 1u);
  EXPECT_EQ(sent("bar-pointer-sample")[0].payload, ordered_json::array({100.5, 12}));

  // A failing resample reports outside; the watchdog sends the unchanged inside position again.
  fw.failing.insert("sample");
  boost::asio::co_spawn(io, resample_bar_pointer(manager), boost::asio::detached);
  run_for(0ms);
  // Cleared after the resample ran and before the next round, so the failure hits the resample and
  // not the watchdog.
  fw.failing.erase("sample");
  ASSERT_EQ(sent("bar-pointer-sample").size(), 2u);
  EXPECT_EQ(sent("bar-pointer-sample")[1].payload, ordered_json(nullptr));
  run_for(150ms);
  ASSERT_EQ(sent("bar-pointer-sample").size(), 3u);
  // The position equals the watchdog's earlier one but differs from the null sent last, and the
  // last report is what counts.
  EXPECT_EQ(sent("bar-pointer-sample")[2].payload, ordered_json::array({100.5, 12}));

  // Five failing rounds: one warning, at most one null, one recovery line.
  fw.failing.insert("sample");
  run_for(150ms * 5);
  // The failure is lifted first, so that the next round succeeds and writes the recovery line.
  fw.failing.erase("sample");
  run_for(150ms);
  EXPECT_EQ(capture.find(pointer_target, "native pointer watchdog failed; hover cleanup will retry automatically").size(), 1u);
  EXPECT_EQ(capture.find(pointer_target, "native pointer watchdog recovered").size(), 1u);
  // Three events so far, one null for the whole run of failures and the position again after
  // recovery make five.
  EXPECT_EQ(sent("bar-pointer-sample").size(), 5u);

  ASSERT_TRUE(fw.destroy("bar"));
  run_for(150ms);
  EXPECT_EQ(clock.pending(), 0u);  // the watchdog ended
}

}  // namespace
}  // namespace plivor::app::surfaces
