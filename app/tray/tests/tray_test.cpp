/*
 * Exercises the tray at three depths: handlers called directly, a built tray refreshed by payload,
 * and a built tray driven over D-Bus the way a panel would. A global environment first starts a
 * private session bus and GTK. `Program` then plays the application, handing out a `TrayApp` whose
 * callbacks record each request, and `FakeBackend` stands in for the login entry. Effects that
 * pass through the runtime or the main loop are awaited with `pump_until`, while those that happen
 * inside the call are checked at once.
 */
#include "app/tray/tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <mutex>

#include "app/host/gtk/leak_suppressions.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/tray/tests/sni_host.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::app::tray {
namespace {

namespace autostart = platform::autostart;
using namespace std::chrono_literals;

// One private session bus for the whole binary, before anything asks GLib for the session bus.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The private bus unsets DISPLAY; the status icon needs it back.
    const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    // Set before gtk_init, which would otherwise load the accessibility bridge and have it look
    // for its own bus.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
    // Comes after DISPLAY is restored, since gtk_init ends the process when it cannot open a
    // display.
    gtk_init(nullptr, nullptr);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

 private:
  GTestDBus* bus_ = nullptr;
};
// Static initialisation registers the environment, so SetUp runs before the first test. GoogleTest
// takes ownership and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

struct FakeBackend final : autostart::AutostartBackend {
  std::mutex mutex;
  bool registered = true;
  bool refuse = false;
  std::expected<bool, std::string> is_registered() override {
    std::lock_guard lock(mutex);
    return registered;
  }
  // With `refuse` set the call fails and `registered` keeps its value, which is how a test makes a
  // toggle fail.
  std::expected<void, std::string> set_registered(bool enabled) override {
    std::lock_guard lock(mutex);
    if (refuse) return std::unexpected(std::string("refused"));
    registered = enabled;
    return {};
  }
};

// The program around the tray: counts what the handlers asked for.
struct Program {
  runtime::Runtime runtime{{.threads = 1, .blocking_threads = 1}};
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::mutex mutex;
  std::vector<std::string> settings_opened;
  std::vector<bool> quits;
  int bar_shown = 0;
  // Filled by `build_tray` through `listen_autostart_changed`; an empty list shows that no tray
  // got as far as subscribing.
  std::vector<std::function<void(std::string_view)>> listeners;
  bool has_bar = true;

  // Closes the loop a real toggle takes: the record emits a payload, this function passes it to
  // each listener, and the tray's listener updates its check item. The initial status is ready and
  // registered, so a freshly built tray starts enabled and checked.
  std::shared_ptr<autostart::Autostart> record = std::make_shared<autostart::Autostart>(
      backend, [] { return std::expected<bool, std::string>(false); },
      [this](std::string_view payload) {
        for (auto& l : listeners) l(payload);
        return std::expected<void, std::string>();
      },
      false, autostart::AutostartStatus{autostart::State::ready, true});

  // The callbacks capture `this`, so the Program must outlive each copy of the returned TrayApp.
  // `unminimize_bar` stays unset, which `bring_bar_back` accepts as a step with nothing to do.
  TrayApp app() {
    TrayApp a;
    a.runtime = &runtime;
    a.autostart = record;
    // Reached from a task on the runtime, hence the lock here and in `opened`, which returns a
    // copy the test can compare freely.
    a.open_settings_from_shell = [this](std::string_view section) {
      std::lock_guard lock(mutex);
      settings_opened.emplace_back(section);
      return std::expected<void, std::string>();
    };
    a.spawn_quit_task = [this](bool restart) { quits.push_back(restart); };
    a.has_bar = [this] { return has_bar; };
    a.show_bar = [this] {
      ++bar_shown;
      return std::expected<void, std::string>();
    };
    // Fails each time, so that bringing the bar back logs one warning and the tests can see that
    // the show step was still counted.
    a.focus_bar = [] { return std::expected<void, std::string>(std::unexpected(std::string("no focus"))); };
    a.listen_autostart_changed = [this](std::function<void(std::string_view)> l) { listeners.push_back(std::move(l)); };
    return a;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex);
    return settings_opened;
  }
};

// A key outside the catalog gives nullopt, which `build_tray` reports as a missing label. The
// transparent std::less<> allows the lookup by string_view without building a string.
std::optional<std::string> english(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> catalog{
      {"tray.settings", "Settings…"}, {"tray.about", "About plivor…"}, {"tray.tooltip", "plivor — your desktop"},
      {"tray.restart", "Restart"},    {"tray.quit", "Quit"},           {"settings.system.autostart", "Start at login"}};
  auto it = catalog.find(key);
  if (it == catalog.end()) return std::nullopt;
  return it->second;
}

// 32 * 32 * 4 = 4096 bytes, exactly the size `build_tray` demands for a 32 by 32 image.
TrayIcon icon32() { return TrayIcon{32, 32, std::string(32 * 32 * 4, '\x7f')}; }

TEST(TrayBuild, FailuresLeaveNoTray) {
  Program program;
  // Builds a lookup that hides the given keys and answers the rest in English. The list is
  // captured by value because the lookup outlives this call.
  auto without = [](std::vector<std::string> missing) -> Lookup {
    return [missing](std::string_view key) -> std::optional<std::string> {
      for (const auto& m : missing)
        if (m == key) return std::nullopt;
      return english(key);
    };
  };
  struct Case {
    Lookup lookup;
    std::optional<TrayIcon> icon;
    const char* error;
  };
  // The second case fixes the order of the label check: `tray.quit` is listed first here, yet
  // `tray.settings` is reported because `build_tray` asks for it earlier. In the last case the
  // image holds 5 bytes where 4096 are needed.
  const Case cases[] = {
      {without({"tray.about"}), icon32(), "locale is missing tray.about"},
      {without({"tray.quit", "tray.settings"}), icon32(), "locale is missing tray.settings"},
      {without({"tray.tooltip"}), icon32(), "locale is missing tray.tooltip"},
      {without({"settings.system.autostart"}), icon32(), "locale is missing settings.system.autostart"},
      {english, std::nullopt, "the application icon is unavailable for the tray"},
      {english, TrayIcon{32, 32, "short"}, "the application icon is unavailable for the tray"},
  };
  for (const auto& c : cases) {
    auto tray = build_tray(program.app(), c.lookup, c.icon);
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error(), c.error);
  }
  // Each failure above returned before the subscription step, so no listener may be left behind.
  EXPECT_TRUE(program.listeners.empty());
  // Kept for the end because the poisoned record is shared by the whole Program. Labels and icon
  // are valid here, so the status read is what fails.
  program.record->mutex_for_test().poison_for_test();
  auto poisoned = build_tray(program.app(), english, icon32());
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), "autostart state is poisoned; restart plivor");
}

TEST(TrayIconHandler, ClickBringsTheBarDoubleClickOpensSettings) {
  Program program;
  TrayApp app = program.app();
  IconHandler handler;
  logging::ScopedCapture capture;
  // One handler serves all sequences of this test, so the state it keeps between events is tested
  // too.
  for (auto e : {IconEvent::left_down, IconEvent::left_up}) handler.on_event(app, e);
  EXPECT_EQ(program.bar_shown, 1);
  // A failed focus is logged and the earlier steps still ran.
  EXPECT_EQ(capture.find(std::string(log_target), "failed to focus the bar from the tray").size(), 1u);
  // The platform's double click: press, release, double, release.
  for (auto e : {IconEvent::left_down, IconEvent::left_up, IconEvent::left_double, IconEvent::left_up})
    handler.on_event(app, e);
  // From 1 to 2, not 3: the first release brought the bar back, and the release after
  // `left_double` was swallowed.
  EXPECT_EQ(program.bar_shown, 2);
  // The settings window is opened by a task on the runtime, so it has to be awaited, unlike the
  // bar count.
  EXPECT_TRUE(pump_until([&] { return program.opened() == std::vector<std::string>{"bar"}; }));
  // The swallowed release also cleared the flag, so the next plain click counts again. `other`
  // changes nothing.
  for (auto e : {IconEvent::left_down, IconEvent::left_up, IconEvent::other}) handler.on_event(app, e);
  EXPECT_EQ(program.bar_shown, 3);
  // Without a bar the handler logs and stops before any of the steps.
  program.has_bar = false;
  handler.on_event(app, IconEvent::left_up);
  EXPECT_EQ(capture.find(std::string(log_target), "cannot show the bar from the tray because window `bar` is missing").size(), 1u);
}

TEST(TrayIconHandler, ActivationsWithinTheDoubleClickTimeAreADoubleClick) {
  // 400'000 microseconds is a double-click time of 400 ms.
  ActivateClassifier classifier(400'000);
  using E = IconEvent;
  EXPECT_EQ(classifier.classify(1'000'000), (std::vector<E>{E::left_down, E::left_up}));
  // 300'000 after the first activation is within the limit, so this one completes a double click.
  EXPECT_EQ(classifier.classify(1'300'000), (std::vector<E>{E::left_double, E::left_up}));
  // Just 200'000 later, but the pair was already closed, so this starts a new click.
  EXPECT_EQ(classifier.classify(1'500'000), (std::vector<E>{E::left_down, E::left_up}));
  // 500'000 after the previous activation is past the limit, so it is a single click again.
  EXPECT_EQ(classifier.classify(2'000'000), (std::vector<E>{E::left_down, E::left_up}));
}

TEST(TrayMenu, HandlersByIdAndRefusedToggleOpensSystem) {
  Program program;
  TrayApp app = program.app();
  on_tray_menu_event(app, "tray-quit");
  on_tray_menu_event(app, "tray-restart");
  on_tray_menu_event(app, "tray-nothing");
  // Compared without pumping because `on_tray_menu_event` calls `spawn_quit_task` directly. The
  // flag is true for restart and false for quit; the unknown id adds nothing.
  EXPECT_EQ(program.quits, (std::vector<bool>{false, true}));
  on_tray_menu_event(app, "tray-about");
  // Waiting here before the next event fixes the order "info", "system" that the last check relies
  // on.
  EXPECT_TRUE(pump_until([&] { return program.opened().size() == 1; }));
  // The refused toggle does not end in the ready state, so `toggle_task` falls back to opening the
  // System section.
  program.backend->refuse = true;
  on_tray_menu_event(app, "tray-autostart");
  EXPECT_TRUE(pump_until([&] { return program.opened().size() == 2; }));
  EXPECT_EQ(program.opened(), (std::vector<std::string>{"info", "system"}));
}

TEST(TrayRefresh, PayloadSetsTheItemBadPayloadIsLogged) {
  Program program;
  auto tray = build_tray(program.app(), english, icon32(), {.status_icon_fallback = true});
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_TRUE((*tray)->check_state().enabled && (*tray)->check_state().checked);
  refresh_tray_autostart(*tray, R"({"state":"failed","registered":null})");
  // The new state is posted to the main loop, so it shows after an iteration and not when the
  // refresh returns.
  EXPECT_TRUE(pump_until([&] { return !(*tray)->check_state().enabled; }));
  EXPECT_FALSE((*tray)->check_state().checked);
  logging::ScopedCapture capture;
  // The JSON lacks its closing brace. Parsing fails inside the call, before anything is posted, so
  // the warning can be checked at once.
  refresh_tray_autostart(*tray, "{\"state\":\"ready\"");
  EXPECT_EQ(capture.find(std::string(log_target), "could not refresh tray autostart; use Settings > System").size(), 1u);
  // Ready but not registered: the item can be used again and stays unchecked.
  refresh_tray_autostart(*tray, R"({"state":"ready","registered":false})");
  EXPECT_TRUE(pump_until([&] { return (*tray)->check_state().enabled; }));
  EXPECT_FALSE((*tray)->check_state().checked);
}

TEST(TrayStatusNotifier, WatcherSeesTheItemItsMenuAndClicks) {
  // Created before the tray, so `build_tray` finds a watcher and has no need for the status icon.
  Watcher watcher;
  Program program;
  auto built = build_tray(program.app(), english, icon32());
  ASSERT_TRUE(built) << built.error();
  auto tray = *built;
  EXPECT_FALSE(tray->has_status_icon());
  const std::string name = tray->status_notifier_name();
  ASSERT_TRUE(pump_until([&] { return watcher.registered == std::vector<std::string>{name}; }));
  GDBusConnection* host = watcher.bus();

  GVariant* is_menu = property(host, name, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* tooltip = property(host, name, "ToolTip");
  ASSERT_TRUE(tooltip);
  const char* title = nullptr;
  // ToolTip is a tuple of icon name, pixmaps, title and text, so index 2 is the title.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "plivor — your desktop");
  g_variant_unref(tooltip);
  GVariant* pixmaps = property(host, name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  // "@ay" with a null target skips the pixel bytes; the size alone is compared.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, nullptr);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  g_variant_unref(pixmaps);

  Layout layout = menu_layout(host, name);
  // -2 means the entry sent no toggle state. Seven rows are expected, and the check entry at index
  // 3 is the one the next step watches.
  EXPECT_EQ(layout.rows, (std::vector<std::string>{"Settings…|||-2|on", "About plivor…|||-2|on", "|separator||-2|on",
                                                    "Start at login||checkmark|1|on", "|separator||-2|on",
                                                    "Restart|||-2|on", "Quit|||-2|on"}))
      << ::testing::PrintToString(layout.rows);

  // Start at login: the toggle unregisters, the event clears the check.
  click(host, name, layout.ids["Start at login"]);
  // The click travels through the toggle task, the backend, the emitted payload and the main loop
  // before the item changes, so the layout is fetched afresh on each try until the state turns
  // from 1 to 0.
  ASSERT_TRUE(pump_until([&] {
    return menu_layout(host, name).rows[3] == "Start at login||checkmark|0|on";
  }));
  EXPECT_FALSE(program.backend->registered);

  // Uses an id read before the toggle, so the ids have to survive a change of the check.
  click(host, name, layout.ids["Quit"]);
  ASSERT_TRUE(pump_until([&] { return program.quits == std::vector<bool>{false}; }));

  // A left click on the item brings the bar back; the context menu never does.
  GVariant* r = call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 5, 5));
  if (r) g_variant_unref(r);
  EXPECT_EQ(program.bar_shown, 0);
  r = call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 5, 5));
  if (r) g_variant_unref(r);
  // Checked without another pump: the bar has to be back by the time the reply to Activate
  // arrives.
  EXPECT_EQ(program.bar_shown, 1);
  // Pop the context menu down again.
  pump_until([] { return false; }, 50ms);
}

TEST(TrayStatusNotifier, WithoutWatcherAStatusIconStandsInAndALaterWatcherGetsTheItem) {
  Program program;
  auto built = build_tray(program.app(), english, icon32());
  ASSERT_TRUE(built) << built.error();
  auto tray = *built;
  // `build_tray` shows the icon itself before it returns, so nothing has to be pumped first.
  EXPECT_TRUE(tray->has_status_icon());
  // Lets the tray live for a while without a watcher, so that the one created next really appears
  // later.
  pump_until([] { return false; }, 100ms);
  Watcher watcher;
  // The Watcher constructor waits for its name and not for items, so the registration needs a wait
  // of its own.
  EXPECT_TRUE(pump_until([&] { return watcher.registered == std::vector<std::string>{tray->status_notifier_name()}; }));
}

}  // namespace
}  // namespace plivor::app::tray

// LeakSanitizer looks this hook up by its plain C name, hence the C linkage outside the namespace.
extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
