// Frames never reach the bridge, the top page stays on the application origin, and only the
// settings window sizes itself, with checked numbers.
#include "app/host/tests/support/host_test_support.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;

class IsolationTest : public HostTest {
 protected:
  void SetUp() override {
    start(context::host_fixture_pages(), [this](HostConfig& config) { config.frame_origin = server.origin() + "/"; });
  }
  // The frames' one loopback origin: a page that navigates its own frame to the application
  // origin, one that navigates the top page away, and one that loads a second application page
  // in the top frame.
  PageServer server{{
      {"*", "<p>loopback</p>"},
      {"/self-nav", "<script>location.href = 'plivor://localhost/probe.html?as=self-nav&port={port}';</script>"},
      {"/top-nav", "<script>top.location.href = 'http://127.0.0.1:{port}/evil-top';</script>"},
      {"/top-app-nav", "<script>top.location.href = 'plivor://localhost/index.html?as=second-page';</script>"},
  }};
  // Another loopback port: no page of a window ever sends it a request.
  PageServer other{{{"*", "<p>other</p>"}}};
};

TEST_F(IsolationTest, NoFrameAndNoOtherOriginReachesTheBridge) {
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=frames&port=" + std::to_string(server.port()) +
                                                     "&other=" + std::to_string(other.port()))));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "frames-settled").empty(); })) << describe();
  // The loopback frames loaded and made their attempts.
  EXPECT_TRUE(server.requested("/self-nav"));
  EXPECT_TRUE(server.requested("/top-nav"));
  EXPECT_TRUE(server.requested("/top-app-nav"));
  EXPECT_TRUE(other.requests().empty()) << "a frame of another loopback port was asked for";
  // Nothing of the probe ran anywhere: not in a srcdoc frame, not in a same-origin frame, not in a
  // frame that navigated itself to the origin, not on another port of the origin.
  for (const auto& r : server.requests()) EXPECT_FALSE(r.starts_with("/beacon")) << r;
  EXPECT_FALSE(server.requested("/evil-top")) << "the top page stays on the application origin";
  for (const auto& c : calls_) EXPECT_NE(c.command, "get_ui_state") << c.args.dump();
  EXPECT_EQ(logs("bar", "frames-settled")[0].fields["href"].get<std::string>().rfind("plivor://localhost/index.html", 0), 0u);
  EXPECT_EQ(logs("bar", "listening").size(), 1u) << "the page was never replaced";
  // The page still hears the host, and no spoofed delivery reached it.
  host_->emit_to("bar", "ping", 1);
  ASSERT_TRUE(run_until([&] { return !logs("bar", "event").empty(); }));
  for (const auto& l : logs("bar", "event")) EXPECT_EQ(l.fields["payload"], 1);
}

TEST_F(IsolationTest, LinksGoToTheBrowserAndEveryOtherWayOffIsRefused) {
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=navigate&other=" + std::to_string(other.port()))));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "listening").empty(); }));
  // Without a user's click the engine blocks new windows before asking; here it may ask.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view("bar")), TRUE);
  host_->emit_to("bar", "go", nullptr);
  ASSERT_TRUE(run_until([&] { return !logs("bar", "navigate-settled").empty(); })) << describe();
  const std::string other_link = other.origin() + "/by-link";
  EXPECT_EQ(opened_links_, (std::vector<std::string>{"https://example.invalid/page", "https://example.invalid/blank",
                                                     "https://example.invalid/popup", other_link}));
  // By script and by refresh the top page asks another loopback port for nothing at all.
  EXPECT_TRUE(other.requests().empty()) << other.requests().front();
  EXPECT_EQ(logs("bar", "navigate-settled")[0].fields["href"],
            "plivor://localhost/index.html?mode=navigate&other=" + std::to_string(other.port()));
  EXPECT_EQ(logs("bar", "listening").size(), 1u);
}

TEST_F(IsolationTest, TheSettingsWindowSizesItselfWithCheckedNumbers) {
  ASSERT_TRUE(host_->create_window(window("settings", "index.html?mode=size")));
  ASSERT_TRUE(run_until([&] { return !logs("settings", "size").empty(); })) << describe();
  const json tries = logs("settings", "size")[0].fields;
  const std::string prefix = "invalid args `width` for command `plugin:window|set_size`: ";
  EXPECT_EQ(tries["huge"]["error"].get<std::string>().rfind(prefix + "invalid type: floating point", 0), 0u) << tries;
  EXPECT_EQ(tries["fraction"]["error"].get<std::string>().rfind(prefix + "invalid type: floating point `640.5`", 0), 0u);
  EXPECT_EQ(tries["text"]["error"].get<std::string>().rfind(prefix + "invalid type: string", 0), 0u);
  EXPECT_EQ(tries["good"], (json{{"ok", nullptr}}));
  // The bar may not size itself at all.
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=size")));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "size").empty(); }));
  EXPECT_EQ(logs("bar", "size")[0].fields["good"]["error"], "Command plugin:window|set_size not allowed by ACL");
}

TEST_F(IsolationTest, TheSettingsWindowNeverSizesItselfBelowItsFloor) {
  // Shown and resizable as the settings window is, so that a resize reaches the page.
  WindowOptions shown = window("settings", "index.html?mode=floor", 800, 600);
  shown.visible = true;
  shown.resizable = true;
  ASSERT_TRUE(host_->create_window(shown));
  ASSERT_TRUE(run_until([&] { return !logs("settings", "floor").empty(); })) << describe();
  EXPECT_EQ(logs("settings", "floor")[0].fields, (json{{"width", 640}, {"height", 480}}));
}

}  // namespace
