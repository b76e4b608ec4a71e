// The plugin desktop services in the program's own terms: the command bodies through the
// dispatcher, over the real surface manager (with a scripted framework) behind the port.
#include "app/plugin_desktop/plugin_desktop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "app/commands/dispatcher.hpp"
#include "app/commands/plugin_ui_commands.hpp"
#include "app/plugin_desktop/managed_surface_port.hpp"
#include "app/surfaces/monitor_selection.hpp"
#include "app/surfaces/tests/fake_framework.hpp"
#include "app/surfaces/tests/poison_lock.hpp"
#include "core/runtime/tests/test_support.hpp"
#include "app/commands/tests/call_now.hpp"

namespace plivor::app::plugin_desktop {
namespace {

using commands::CommandResult;
using nlohmann::json;
namespace ev = plugins::plugin_event;

struct PluginDesktopTest : ::testing::Test {
  surfaces::testing::FakeFramework fw;
  config::PlivorConfig config = config::PlivorConfig::defaults();
  std::shared_ptr<plugin_ui::PluginUiDelivery> delivery = std::make_shared<plugin_ui::PluginUiDelivery>();
  std::shared_ptr<surfaces::SurfaceManager> manager;
  host::StateRegistry state;
  commands::Dispatcher dispatcher{{}};
  boost::asio::io_context io;

  // With `sends_flyouts`, a ready overlay's flyout replay goes through the plugin UI sender.
  explicit PluginDesktopTest(bool sends_flyouts = false) {
    surfaces::SurfaceHooks hooks;
    if (sends_flyouts) hooks.deliver_flyout = flyout_delivery(delivery);
    manager = std::make_shared<surfaces::SurfaceManager>("Settings", std::nullopt, fw, [this] { return config; },
                                                         std::move(hooks));
    state.manage(manager);
    delivery->surfaces = std::make_shared<ManagedSurfacePort>(state);
    delivery->store = std::make_shared<plugin_ui::PluginUiCache>();
    state.manage(delivery);
    commands::bind_plugin_ui_commands(dispatcher);
  }
  CommandResult call(std::string command, std::string window, json args = json::object()) {
    return commands::testing::call_now(dispatcher, state, window, std::move(command), std::move(args));
  }
  void render(std::string tile, std::string target, std::string html) {
    plugins::PluginEvent event = ev::Ui{"p", std::move(tile), std::move(target), std::move(html), std::nullopt};
    plugin_ui::deliver_plugin_ui(*delivery, std::span<const plugins::PluginEvent>(&event, 1));
  }
};

TEST_F(PluginDesktopTest, WindowsTakeWhatIsNewForThem) {
  render("t", "tile", "T");
  render("t", "hover", "H");
  render("t", "flyout", "F");
  // The doorbells carried the tile and the hover; the flyout is not the bar's.
  EXPECT_EQ(fw.events(), (std::vector<std::string>{"plugin-ui-bar", "plugin-ui-bar"}));
  EXPECT_EQ(call("take_plugin_ui", "bar")->dump(), "[]");
  // After a replay the bar takes everything again.
  delivery->store->with([](plugin_ui::PluginUiState& s) { s.clear_bar_delivered(); });
  EXPECT_EQ(call("take_plugin_ui", "bar")->size(), 2u);
  EXPECT_EQ(call("take_plugin_ui", "bar")->dump(), "[]");
  EXPECT_EQ(call("get_plugin_ui", "bar")->size(), 2u);
  EXPECT_EQ(call("get_plugin_ui", "overlay")->dump(), "[]");
  for (const char* window : {"settings", "notifications", "Bar", "elsewhere"})
    EXPECT_EQ(call("take_plugin_ui", window)->dump(), "[]") << window;

  // The overlay takes only after the flyout's content was committed for the open generation.
  ASSERT_TRUE(manager->with_state([](surfaces::SurfaceState& s) {
    s.flyout = surfaces::SurfaceState::Flyout{{"plugin:p:t", 5, surfaces::FlyoutMode::pinned, false}, {}, {}, {}};
  }));
  EXPECT_EQ(call("take_plugin_ui", "overlay")->dump(), "[]");
  delivery->store->with([](plugin_ui::PluginUiState& s) { s.commit_flyout_delivery("plugin:p:t", 5); });
  render("t", "flyout", "F2");
  EXPECT_EQ(fw.events().back(), "plugin-ui-overlay");
  EXPECT_EQ(call("take_plugin_ui", "overlay")->dump(),
            R"([{"generation":5,"html":"F2","pluginId":"p","target":"flyout","tileId":"t"}])");

  surfaces::testing::poison_lifecycle_lock(*manager);
  EXPECT_EQ(call("take_plugin_ui", "bar").error(), "surface lifecycle lock poisoned");
}

TEST_F(PluginDesktopTest, APopupWaitsForTheNotificationsPageInOneHold) {
  ASSERT_TRUE(surfaces::initialize_monitor_selection(*manager));
  auto presented = runtime::testing::start(
      io, plugin_ui::deliver_plugin_lifecycle_event(*delivery, ev::Ui{"p", "t", "popup", "<i>x</i>", 3000}));
  runtime::testing::settle(io);
  ASSERT_TRUE(presented->done);
  EXPECT_TRUE(fw.has_window("notifications"));
  auto held = *manager->with_state([](surfaces::SurfaceState& s) { return s.pending_popups; });
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].dump(), R"({"html":"<i>x</i>","pluginId":"p","target":"popup","tileId":"t","ttlMs":3000})");
  ASSERT_TRUE(manager->surface_ready("notifications"));
  EXPECT_EQ(fw.events().back(), "plugin-ui");
  // A ready window takes the next popup at once, concealed first.
  auto next = runtime::testing::start(io, plugin_ui::deliver_plugin_lifecycle_event(*delivery, ev::Ui{"p", "t", "popup", "y", {}}));
  runtime::testing::settle(io);
  ASSERT_TRUE(next->done);
  EXPECT_TRUE(manager->with_state([](surfaces::SurfaceState& s) { return s.pending_popups.empty(); }).value());
  EXPECT_EQ(fw.events().back(), "plugin-ui");
}

TEST_F(PluginDesktopTest, PopupCommandsNeedTheDesktopServicesAndTheRightWindow) {
  EXPECT_EQ(call("get_managed_popups", "notifications").error(), "state not ready: `desktop` for command `get_managed_popups`");
  plugin_ui::DesktopServices::Setup setup;
  setup.surfaces = delivery->surfaces;
  setup.executor = io.get_executor();
  state.manage(std::make_shared<plugin_ui::DesktopServices>(std::move(setup)));
  EXPECT_EQ(call("get_managed_popups", "notifications")->dump(), "[]");
  EXPECT_EQ(call("popup_event_report", "bar", {{"instanceId", 1}, {"state", "shown"}}).error(),
            "popup events must originate from the notifications surface");
  EXPECT_EQ(call("popup_event_report", "notifications", {{"instanceId", 1}, {"state", "SHOWN"}}).error(),
            "unsupported popup state");
  EXPECT_TRUE(call("popup_event_report", "notifications", {{"instanceId", 1}, {"state", "dropped"}})->is_null());
  EXPECT_EQ(call("plugin_action", "notifications",
                 {{"pluginId", "p"}, {"tileId", "t"}, {"action", "ok"}, {"popupInstanceId", 4}})
                .error(),
            "popup is no longer active");
  EXPECT_EQ(call("plugin_action", "bar", {{"pluginId", "p"}, {"tileId", "t"}, {"action", "tile"}}).error(),
            "state not ready: `supervisor` for command `plugin_action`");
}

struct FlyoutSendingDesktop : PluginDesktopTest {
  FlyoutSendingDesktop() : PluginDesktopTest(true) {}
};

TEST_F(FlyoutSendingDesktop, AReadyOverlayGetsTheOpenFlyoutWithItsStoredContent) {
  render("t", "hover", "H");
  render("t", "flyout", "F");
  fw.windows["overlay"] = {};
  auto open = [this](std::uint64_t generation) {
    return manager->with_state([generation](surfaces::SurfaceState& s) {
      s.flyout = surfaces::SurfaceState::Flyout{{"plugin:p:t", generation, surfaces::FlyoutMode::peek, false}, {}, {}, {}};
    });
  };
  ASSERT_TRUE(open(5));
  // The hook runs outside the lifecycle lock: taking it again inside would hang here.
  ASSERT_TRUE(manager->surface_ready("overlay"));
  ASSERT_EQ(fw.events().back(), "surface-flyout");
  EXPECT_EQ(fw.emitted.back().payload.dump(),
            R"({"content":{"flyout":"F","hover":"H"},"generation":5,"mode":"peek","preserveContent":false,"tileId":"plugin:p:t"})");
  // The content travelled with the flyout: the overlay has nothing left to take.
  EXPECT_EQ(call("take_plugin_ui", "overlay")->dump(), "[]");

  ASSERT_TRUE(open(6));
  fw.failing = {"emit:surface-flyout"};
  auto failed = manager->surface_ready("overlay");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full_text(), "failed to deliver the flyout request: failed to emit flyout UI: the page is gone");
  EXPECT_EQ(delivery->store->with([](plugin_ui::PluginUiState& s) { return s.flyout_generation(); }), 5u);
}

TEST(DeliveryProbe, SuppressesOnlyInNoEventsAfterThirtySeconds) {
  runtime::ManualClock clock;
  EXPECT_FALSE(delivery_probe(diagnostics::Mode::none, clock));
  auto observe = delivery_probe(diagnostics::Mode::observe, clock);
  auto no_events = delivery_probe(diagnostics::Mode::no_events, clock);
  plugins::UiEvent ui{"p", "t", "tile", "<b/>", std::nullopt};
  const plugins::UiEvent* items[] = {&ui};
  EXPECT_FALSE(no_events(items));
  clock.advance(std::chrono::seconds(30));
  EXPECT_TRUE(no_events(items));
  EXPECT_FALSE(observe(items));
}

}  // namespace
}  // namespace plivor::app::plugin_desktop
