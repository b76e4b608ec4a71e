#include "app/tray/tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <mutex>

#include "app/host/gtk/leak_suppressions.hpp"
#include "app/tray/tray_menu.hpp"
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
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
    gtk_init(nullptr, nullptr);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

 private:
  GTestDBus* bus_ = nullptr;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(500);
  }
  return true;
}

GDBusConnection* new_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_NE(c, nullptr);
  return c;
}

// A call from another peer, answered by the tray on this thread's main loop.
GVariant* call(GDBusConnection* c, const std::string& dest, const char* path, const char* iface, const char* method,
               GVariant* params) {
  struct Result {
    GVariant* reply = nullptr;
    bool done = false;
  } result;
  g_dbus_connection_call(
      c, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (error) {
          ADD_FAILURE() << error->message;
          g_error_free(error);
        }
        r->done = true;
      },
      &result);
  EXPECT_TRUE(pump_until([&] { return result.done; }));
  return result.reply;
}

GVariant* property(GDBusConnection* c, const std::string& dest, const char* name) {
  GVariant* reply = call(c, dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The menu as "label|type|toggle-type|toggle-state|enabled" rows, and the ids by label.
struct Layout {
  std::vector<std::string> rows;
  std::map<std::string, int> ids;
};

Layout menu_layout(GDBusConnection* c, const std::string& dest) {
  Layout out;
  GVariant* reply = call(c, dest, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return out;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char *label = "", *type = "", *toggle = "";
    gint32 state = -2;
    gboolean enabled = TRUE;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "toggle-type", "&s", &toggle);
    g_variant_lookup(props, "toggle-state", "i", &state);
    g_variant_lookup(props, "enabled", "b", &enabled);
    out.rows.push_back(std::string(label) + "|" + type + "|" + toggle + "|" + std::to_string(state) + "|" +
                       (enabled ? "on" : "off"));
    out.ids[label] = id;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

void click(GDBusConnection* c, const std::string& dest, int id) {
  GVariant* reply = call(c, dest, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
}

// A StatusNotifierWatcher of our own: it records every registration.
class Watcher {
 public:
  Watcher() : bus_(new_connection()) {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg name='service' type='s' direction='in'/></method></interface></node>",
        &error);
    static const GDBusInterfaceVTable vtable{
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer data) {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          static_cast<Watcher*>(data)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this,
                                                nullptr, &error);
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const gchar*, gpointer d) { static_cast<Watcher*>(d)->owned = true; },
                                          nullptr, this, nullptr);
    EXPECT_TRUE(pump_until([&] { return owned; }));
  }
  ~Watcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(node_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    pump_until([] { return false; }, 100ms);
  }
  GDBusConnection* bus() const { return bus_; }
  std::vector<std::string> registered;
  bool owned = false;

 private:
  GDBusConnection* bus_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

struct FakeBackend final : autostart::AutostartBackend {
  std::mutex mutex;
  bool registered = true;
  bool refuse = false;
  std::expected<bool, std::string> is_registered() override {
    std::lock_guard lock(mutex);
    return registered;
  }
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
  std::vector<std::function<void(std::string_view)>> listeners;
  bool has_bar = true;

  std::shared_ptr<autostart::Autostart> record = std::make_shared<autostart::Autostart>(
      backend, [] { return std::expected<bool, std::string>(false); },
      [this](std::string_view payload) {
        for (auto& l : listeners) l(payload);
        return std::expected<void, std::string>();
      },
      false, autostart::AutostartStatus{autostart::State::ready, true});

  TrayApp app() {
    TrayApp a;
    a.runtime = &runtime;
    a.autostart = record;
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
    a.focus_bar = [] { return std::expected<void, std::string>(std::unexpected(std::string("no focus"))); };
    a.listen_autostart_changed = [this](std::function<void(std::string_view)> l) { listeners.push_back(std::move(l)); };
    return a;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex);
    return settings_opened;
  }
};

std::optional<std::string> english(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> catalog{
      {"tray.settings", "Settings…"}, {"tray.about", "About plivor…"}, {"tray.tooltip", "plivor — your desktop"},
      {"tray.restart", "Restart"},    {"tray.quit", "Quit"},           {"settings.system.autostart", "Start at login"}};
  auto it = catalog.find(key);
  if (it == catalog.end()) return std::nullopt;
  return it->second;
}

TrayIcon icon32() { return TrayIcon{32, 32, std::string(32 * 32 * 4, '\x7f')}; }

TEST(TrayBuild, FailuresLeaveNoTray) {
  Program program;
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
  EXPECT_TRUE(program.listeners.empty());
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
  for (auto e : {IconEvent::left_down, IconEvent::left_up}) handler.on_event(app, e);
  EXPECT_EQ(program.bar_shown, 1);
  // A failed focus is logged and the earlier steps still ran.
  EXPECT_EQ(capture.find(std::string(log_target), "failed to focus the bar from the tray").size(), 1u);
  // The platform's double click: press, release, double, release.
  for (auto e : {IconEvent::left_down, IconEvent::left_up, IconEvent::left_double, IconEvent::left_up})
    handler.on_event(app, e);
  EXPECT_EQ(program.bar_shown, 2);
  EXPECT_TRUE(pump_until([&] { return program.opened() == std::vector<std::string>{"bar"}; }));
  for (auto e : {IconEvent::left_down, IconEvent::left_up, IconEvent::other}) handler.on_event(app, e);
  EXPECT_EQ(program.bar_shown, 3);
  program.has_bar = false;
  handler.on_event(app, IconEvent::left_up);
  EXPECT_EQ(capture.find(std::string(log_target), "cannot show the bar from the tray because window `bar` is missing").size(), 1u);
}

TEST(TrayIconHandler, ActivationsWithinTheDoubleClickTimeAreADoubleClick) {
  ActivateClassifier classifier(400'000);
  using E = IconEvent;
  EXPECT_EQ(classifier.classify(1'000'000), (std::vector<E>{E::left_down, E::left_up}));
  EXPECT_EQ(classifier.classify(1'300'000), (std::vector<E>{E::left_double, E::left_up}));
  EXPECT_EQ(classifier.classify(1'500'000), (std::vector<E>{E::left_down, E::left_up}));
  EXPECT_EQ(classifier.classify(2'000'000), (std::vector<E>{E::left_down, E::left_up}));
}

TEST(TrayMenu, HandlersByIdAndRefusedToggleOpensSystem) {
  Program program;
  TrayApp app = program.app();
  on_tray_menu_event(app, "tray-quit");
  on_tray_menu_event(app, "tray-restart");
  on_tray_menu_event(app, "tray-nothing");
  EXPECT_EQ(program.quits, (std::vector<bool>{false, true}));
  on_tray_menu_event(app, "tray-about");
  EXPECT_TRUE(pump_until([&] { return program.opened().size() == 1; }));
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
  EXPECT_TRUE(pump_until([&] { return !(*tray)->check_state().enabled; }));
  EXPECT_FALSE((*tray)->check_state().checked);
  logging::ScopedCapture capture;
  refresh_tray_autostart(*tray, "{\"state\":\"ready\"");
  EXPECT_EQ(capture.find(std::string(log_target), "could not refresh tray autostart; use Settings > System").size(), 1u);
  refresh_tray_autostart(*tray, R"({"state":"ready","registered":false})");
  EXPECT_TRUE(pump_until([&] { return (*tray)->check_state().enabled; }));
  EXPECT_FALSE((*tray)->check_state().checked);
}

TEST(TrayStatusNotifier, WatcherSeesTheItemItsMenuAndClicks) {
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
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "plivor — your desktop");
  g_variant_unref(tooltip);
  GVariant* pixmaps = property(host, name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, nullptr);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  g_variant_unref(pixmaps);

  Layout layout = menu_layout(host, name);
  EXPECT_EQ(layout.rows, (std::vector<std::string>{"Settings…|||-2|on", "About plivor…|||-2|on", "|separator||-2|on",
                                                    "Start at login||checkmark|1|on", "|separator||-2|on",
                                                    "Restart|||-2|on", "Quit|||-2|on"}))
      << ::testing::PrintToString(layout.rows);

  // Start at login: the toggle unregisters, the event clears the check.
  click(host, name, layout.ids["Start at login"]);
  ASSERT_TRUE(pump_until([&] {
    return menu_layout(host, name).rows[3] == "Start at login||checkmark|0|on";
  }));
  EXPECT_FALSE(program.backend->registered);

  click(host, name, layout.ids["Quit"]);
  ASSERT_TRUE(pump_until([&] { return program.quits == std::vector<bool>{false}; }));

  // A left click on the item brings the bar back; the context menu never does.
  GVariant* r = call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 5, 5));
  if (r) g_variant_unref(r);
  EXPECT_EQ(program.bar_shown, 0);
  r = call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 5, 5));
  if (r) g_variant_unref(r);
  EXPECT_EQ(program.bar_shown, 1);
  // Pop the context menu down again.
  pump_until([] { return false; }, 50ms);
}

TEST(TrayStatusNotifier, WithoutWatcherAStatusIconStandsInAndALaterWatcherGetsTheItem) {
  Program program;
  auto built = build_tray(program.app(), english, icon32());
  ASSERT_TRUE(built) << built.error();
  auto tray = *built;
  EXPECT_TRUE(tray->has_status_icon());
  pump_until([] { return false; }, 100ms);
  Watcher watcher;
  EXPECT_TRUE(pump_until([&] { return watcher.registered == std::vector<std::string>{tray->status_notifier_name()}; }));
}

}  // namespace
}  // namespace plivor::app::tray

extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
