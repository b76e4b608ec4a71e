// The real pair: the front end exactly as the build embeds it, in the real host, with a stub
// behind the bridge that answers like the back end. Every role boots to surface_ready, an event
// sent to one window reaches only it, a file dragged from another program reaches the page, and
// the windows carry the program's icon and load only what they need.
#include "app/host/tests/support/host_test_support.hpp"
#include "app/host/tests/shell_stub/shell_stub.hpp"
#include "app/host/tests/support/xdnd_source.hpp"
#include "core/logging/capture.hpp"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>

#include <future>

namespace {

using namespace plivor::app;
namespace logging = plivor::logging;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;

const std::string labels[] = {"bar", "overlay", "settings", "notifications"};

class ShellPairTest : public HostTest {
 protected:
  void SetUp() override {
    add_shell_stub(
        dispatcher_, [this](const std::string& w, const std::string& c, const json& a) { calls_.push_back({w, c, a}); },
        [this](const std::string& w, const json& a) { logs_.push_back({w, a.value("message", ""), a.value("fields", json())}); });
    start(context::shell_assets(), [](HostConfig& config) {
      std::promise<std::vector<std::string>> judged;
      judged.set_value({"Segoe UI", "Roboto"});
      config.unavailable_fonts = judged.get_future().share();
    });
    for (const auto& label : labels) {
      WindowOptions o = window(label, "index.html", label == "bar" ? 800 : 640, label == "bar" ? 48 : 400);
      ASSERT_TRUE(host_->create_window(o)) << label;
    }
    host_->show("bar");
    ASSERT_TRUE(run_until([&] {
      for (const auto& label : labels)
        if (calls(label, "surface_ready").empty()) return false;
      return true;
    })) << describe();
  }

  GtkWidget* toplevel(const std::string& label) const { return gtk_widget_get_toplevel(GTK_WIDGET(view(label))); }

  void every_role_boots_and_loads_only_what_it_needs();
  void an_event_sent_to_one_window_reaches_only_it();
  void a_file_dropped_from_another_program_reaches_the_page();
  void windows_carry_the_programs_icon();
  void the_pages_leave_out_the_fonts_the_host_judged_unavailable();
  void the_plugin_pages_follow_the_hosts_plugin_and_store_events();

  logging::ScopedCapture capture_;
};

void ShellPairTest::every_role_boots_and_loads_only_what_it_needs() {
  for (const auto& label : labels) {
    auto ready = calls(label, "surface_ready");
    ASSERT_EQ(ready.size(), 1u) << label;
    EXPECT_TRUE(ready[0].args["devicePixelRatio"].is_number()) << label;
    // The boot asked for its state before it said it was ready, and nothing failed on the way.
    EXPECT_FALSE(calls(label, "get_ui_state").empty()) << label;
    for (const auto& l : logs_) EXPECT_NE(l.fields.value("kind", ""), "unhandledrejection") << l.window << " " << l.message;
    std::string loaded;
    for (const auto& e : capture_.find("plivor::host", "served"))
      if (e.field("window") && *e.field("window") == label) loaded += e.field("path")->get<std::string>() + " ";
    EXPECT_EQ(loaded.find("/assets/fixture-"), std::string::npos) << label << " loaded the preview: " << loaded;
    EXPECT_EQ(loaded.find("/assets/SettingsPanel-") != std::string::npos, label == "settings") << label << ": " << loaded;
    EXPECT_EQ(evaluate(label, "typeof window.__PLIVOR__"), "undefined") << "the shell claimed the bridge in " << label;
  }
}

void ShellPairTest::an_event_sent_to_one_window_reaches_only_it() {
  host_->emit_to("bar", "shortcuts-changed", nullptr);
  host_->emit("shortcuts-changed", nullptr);
  // A later event to every window fences the two: each window has handled both by the time it
  // asks for its surface context again.
  host_->emit("surface-context-changed", nullptr);
  ASSERT_TRUE(run_until([&] {
    for (const auto& label : labels)
      if (calls(label, "get_surface_context").size() < 2) return false;
    return true;
  })) << describe();
  EXPECT_EQ(calls("bar", "get_shortcuts").size(), 2u);
  for (const std::string label : {"overlay", "settings", "notifications"})
    EXPECT_EQ(calls(label, "get_shortcuts").size(), 1u) << label << " heard an event sent to the bar";
}

void ShellPairTest::a_file_dropped_from_another_program_reaches_the_page() {
  const json zone = json::parse(evaluate("bar",
      "JSON.stringify((() => { const r = document.querySelector('[data-shortcut-zone]').getBoundingClientRect();"
      " return [r.left + r.width / 2, r.top + r.height / 2]; })())"));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel("bar")), &origin_x, &origin_y);
  const int x = origin_x + static_cast<int>(zone[0].get<double>());
  const int y = origin_y + static_cast<int>(zone[1].get<double>());

  XdndSource source({"file:///tmp/plivor%20drop/notes.txt", "https://example.invalid/not-a-file"});
  also_ = [&] { source.pump(); };
  // The checks after this one must not pump a source that is gone, whatever fails here.
  struct Unpump {
    std::function<void()>& also;
    ~Unpump() { also = nullptr; }
  } unpump{also_};
  source.enter(gdk_x11_window_get_xid(gtk_widget_get_window(toplevel("bar"))));
  source.move(x, y);
  ASSERT_TRUE(run_until([&] { return source.statuses() >= 1; })) << "the window answers the drag";
  EXPECT_TRUE(source.accepted());
  source.move(x + 1, y);
  ASSERT_TRUE(run_until([&] { return source.statuses() >= 2; }));
  source.drop();
  ASSERT_TRUE(run_until([&] { return source.finished() && !calls("bar", "pin_shortcut").empty(); })) << describe();
  EXPECT_TRUE(source.data_sent());
  auto pins = calls("bar", "pin_shortcut");
  ASSERT_EQ(pins.size(), 1u) << "only the local file is a path";
  EXPECT_EQ(pins[0].args, (json{{"path", "/tmp/plivor drop/notes.txt"}}));
}

void ShellPairTest::windows_carry_the_programs_icon() {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel("bar")));
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data),
            Success);
  ASSERT_EQ(count, 2u) << "the bar has an icon for the window manager";
  const auto* size = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(size[0], 32u);
  EXPECT_EQ(size[1], 32u);
  XFree(data);
}

void ShellPairTest::the_pages_leave_out_the_fonts_the_host_judged_unavailable() {
  for (const auto& label : labels) {
    const std::string sans = evaluate(label, "document.documentElement.style.getPropertyValue('--pv-font-sans')");
    EXPECT_EQ(sans.find("Segoe UI"), std::string::npos) << label << ": " << sans;
    EXPECT_EQ(sans.find("Roboto"), std::string::npos) << label << ": " << sans;
    EXPECT_NE(sans.find("Cantarell"), std::string::npos) << label << ": " << sans;
    EXPECT_NE(sans.find("sans-serif"), std::string::npos) << label << ": " << sans;
  }
}

void ShellPairTest::the_plugin_pages_follow_the_hosts_plugin_and_store_events() {
  host_->show("settings");
  ASSERT_TRUE(run_until([&] { return !calls("settings", "list_plugins").empty(); })) << describe();
  // Each event the host sends lists the plugins again: an install, removal or failure elsewhere
  // never leaves the pages and the navigation stale.
  const std::vector<std::pair<std::string, json>> events{
      {"plugin-status", {{"pluginId", "weather"}, {"status", "failed"}, {"error", "exit 1"}}},
      {"store-changed", {{"reason", "install"}, {"catalogState", "fresh"}}},
      {"plugin-removed", {{"pluginId", "weather"}}},
  };
  for (const auto& [event, payload] : events) {
    const std::size_t before = calls("settings", "list_plugins").size();
    host_->emit_to("settings", event, payload);
    EXPECT_TRUE(run_until([&] { return calls("settings", "list_plugins").size() > before; })) << event;
  }
}

// Booting the four windows is most of this test's time, so one boot serves every check.
TEST_F(ShellPairTest, TheRealShellInTheRealHost) {
  {
    SCOPED_TRACE("every role boots and loads only what it needs");
    every_role_boots_and_loads_only_what_it_needs();
  }
  {
    SCOPED_TRACE("an event sent to one window reaches only it");
    an_event_sent_to_one_window_reaches_only_it();
  }
  {
    SCOPED_TRACE("a file dropped from another program reaches the page");
    a_file_dropped_from_another_program_reaches_the_page();
  }
  {
    SCOPED_TRACE("the windows carry the program's icon");
    windows_carry_the_programs_icon();
  }
  {
    SCOPED_TRACE("the pages leave out the fonts the host judged unavailable");
    the_pages_leave_out_the_fonts_the_host_judged_unavailable();
  }
  {
    SCOPED_TRACE("the plugin pages follow the host's plugin and store events");
    the_plugin_pages_follow_the_hosts_plugin_and_store_events();
  }
}

}  // namespace
