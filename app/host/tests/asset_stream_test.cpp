// The asset protocol in the real engine: refusals, a huge file streamed while the page keeps
// answering, and a page of the data folder that can never run script.
#include "app/host/tests/support/host_test_support.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iostream>

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using namespace plivor::app::host::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class AssetStreamTest : public HostTest {
 protected:
  void SetUp() override {
    start(context::host_fixture_pages(), [this](HostConfig&) {
      // The pages reach the asset protocol through elements; a test page also fetches.
      ctx_->csp["connect-src"] += " asset:";
    });
    data_ = home_ / ".plivor/data/p";
    std::filesystem::create_directories(data_);
  }
  std::string asset(const std::string& name) const { return "asset://localhost" + url_encode((data_ / name).string()); }
  std::filesystem::path data_;
};

TEST_F(AssetStreamTest, ServesTheScopeOnLocalhostAndRefusesTheRest) {
  std::ofstream(data_ / "p.png", std::ios::binary) << tiny_png;
  const std::string base = url_encode(data_.string());
  const json urls = json::array({
      {"ok", asset("p.png")},
      {"nul", "asset://localhost" + base + "/p.png%00.txt"},
      {"host", "asset://evil" + base + "/p.png"},
      {"port", "asset://localhost:8080" + base + "/p.png"},
  });
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=assets&urls=" + url_encode(urls.dump()))));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "assets").empty(); })) << describe();
  const json report = logs("bar", "assets")[0].fields;
  EXPECT_EQ(report["ok"], (json{{"status", 200}})) << report;
  EXPECT_EQ(report["nul"], (json{{"status", 403}})) << "p.png%00.txt is not p.png";
  for (const char* refused : {"host", "port"}) EXPECT_EQ(report[refused], (json{{"status", 403}})) << refused;
}

TEST_F(AssetStreamTest, AHugeFileStreamsWhileThePageKeepsAnswering) {
  const auto big = data_ / "big.bin";
  std::ofstream(big, std::ios::binary).put('x');
  std::filesystem::resize_file(big, std::uint64_t{2} << 30);  // 2 GiB, sparse
  ASSERT_TRUE(host_->create_window(window("bar", "index.html?mode=assets&big=" + url_encode(asset("big.bin")))));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "big-started").empty(); })) << describe();
  EXPECT_EQ(logs("bar", "big-started")[0].fields["status"], 200);

  // Ping the page while it reads; each echo is timed from the emit to its arrival here.
  std::map<int, Clock::time_point> sent;
  std::vector<double> latencies_ms;
  int next = 0;
  auto last_ping = Clock::now() - std::chrono::seconds(1);
  std::size_t seen = 0;
  bool stopping = false;
  also_ = [&] {
    const auto now = Clock::now();
    for (; seen < logs_.size(); ++seen) {
      if (logs_[seen].message != "echo") continue;
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - sent[logs_[seen].fields["payload"]]).count());
    }
    if (latencies_ms.size() >= 10 && !stopping) {
      stopping = true;
      host_->emit_to("bar", "stop-reading", nullptr);
    }
    if (!stopping && now - last_ping > std::chrono::milliseconds(50)) {
      sent[next] = now;
      host_->emit_to("bar", "echo", next++);
      last_ping = now;
    }
  };
  ASSERT_TRUE(run_until([&] { return !logs("bar", "big-done").empty(); })) << describe();
  also_ = nullptr;
  // The page answered ten pings while the 2 GiB file was still streaming to it; read on the
  // main thread it would have answered none, and whole it could not have been read at all.
  const json done = logs("bar", "big-done")[0].fields;
  EXPECT_FALSE(done["ended"].get<bool>()) << "the file was still streaming";
  EXPECT_GT(done["bytes"].get<std::uint64_t>(), 0u);
  double worst = 0;
  for (double l : latencies_ms) worst = std::max(worst, l);
  std::cout << "asset stream: " << latencies_ms.size() << " pings answered while " << done["bytes"]
            << " bytes streamed, slowest " << worst << " ms\n";
}

TEST_F(AssetStreamTest, AnHtmlFileOfTheDataFolderRunsNoScript) {
  std::ofstream(data_ / "page.html") << "<title>asset</title><script>document.title = 'ran';</script>";
  ASSERT_TRUE(host_->create_window(window("bar", "index.html")));
  ASSERT_TRUE(run_until([&] { return !logs("bar", "listening").empty(); }));
  // A bare view on the host's web context: no navigation policy, so only the response's own
  // headers stand between the file and a script.
  GtkWidget* offscreen = gtk_offscreen_window_new();
  WebKitWebView* bare = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webkit_web_view_get_context(view("bar"))));
  gtk_container_add(GTK_CONTAINER(offscreen), GTK_WIDGET(bare));
  gtk_widget_show_all(offscreen);
  bool finished = false;
  g_signal_connect(bare, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  auto title = [&] { return std::string(webkit_web_view_get_title(bare) ? webkit_web_view_get_title(bare) : ""); };
  auto load = [&](auto start) {
    finished = false;
    start();
    EXPECT_TRUE(run_until([&] { return finished && !title().empty(); }));
    // One more round trip to the web process, so a late title change would have arrived.
    evaluate("bar", "1");
    return title();
  };
  EXPECT_EQ(load([&] { webkit_web_view_load_html(bare, "<script>document.title = 'ran';</script>", nullptr); }), "ran")
      << "scripts do run in this view";
  EXPECT_EQ(load([&] { webkit_web_view_load_uri(bare, asset("page.html").c_str()); }), "asset");
  gtk_widget_destroy(offscreen);
}

}  // namespace
