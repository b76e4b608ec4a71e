#include "app/host/desktop_host.hpp"

#include "app/context/asset_set.hpp"
#include "app/host/gtk/leak_suppressions.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace plivor::app::context {
const AssetTable& host_fixture_pages();
}

namespace {

using namespace plivor::app;
using namespace plivor::app::host;
using nlohmann::json;

// A loopback server answering every request with one page, until stopped.
class FrameServer {
 public:
  explicit FrameServer(std::string page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FrameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(page_.size()) + "\r\n\r\n" + page_;
      (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The frame tries the channel with a guessed secret and reports what it found to its parent.
constexpr const char* frame_page = R"(<!doctype html><html><body><script>
(async () => {
  const report = { bridge: typeof window.__PLIVOR__ };
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plivor;
  if (!channel) { report.channel = "absent"; }
  else {
    try {
      report.channel = String(await channel.postMessage(JSON.stringify(
        { secret: "guess", cmd: "ui_log", args: { message: "from-frame" } })));
    } catch (e) { report.channel = "error " + String(e); }
  }
  parent.postMessage(report, "*");
})();
</script></body></html>)";

std::string encode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct Log {
  std::string window, message;
  json fields;
};

class DesktopHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  void SetUp() override {
    ctx_ = std::make_unique<context::AppContext>(
        context::build_app_context(context::AssetSet(context::host_fixture_pages())));
    dispatcher_.add("get_ui_state", [this](const json& args, const CommandCall& call) -> CommandResult {
      ++granted_calls_;
      return json{{"window", call.window}, {"args", args}};
    });
    for (const char* refused : {"measure_flyout", "set_bar_geometry"})
      dispatcher_.add(refused, [this](const json&, const CommandCall&) -> CommandResult {
        ++refused_calls_;
        return json("must not run");
      });
    dispatcher_.add("ui_log", [this](const json& args, const CommandCall& call) -> CommandResult {
      logs_.push_back({call.window, args.value("message", ""), args.value("fields", json())});
      return json();
    });
    HostConfig config;
    config.context = ctx_.get();
    config.dispatcher = &dispatcher_;
    config.state = &state_;
    home_ = std::filesystem::path(::testing::TempDir()) / ("plivor-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    config.home = home_;
    config.software_rendering = true;
    config.on_page_loaded = [this](const std::string& label) { loaded_.push_back(label); };
    host_ = std::make_unique<DesktopHost>(std::move(config));
  }

  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(home_);
  }

  // Iterates the main loop until `done` holds; the deadline only keeps a broken run from hanging.
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      if (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<Log> logs(const std::string& window, const std::string& message) const {
    std::vector<Log> out;
    for (const auto& l : logs_)
      if (l.window == window && l.message == message) out.push_back(l);
    return out;
  }

  std::string describe() const {
    std::string text = "loaded:";
    for (const auto& l : loaded_) text += " " + l;
    text += "\nlogs:";
    for (const auto& l : logs_) text += "\n  " + l.window + " " + l.message + " " + l.fields.dump();
    return text;
  }

  std::filesystem::path home_;
  std::unique_ptr<context::AppContext> ctx_;
  CommandDispatcher dispatcher_;
  StateRegistry state_;
  std::unique_ptr<DesktopHost> host_;
  std::vector<Log> logs_;
  std::vector<std::string> loaded_;
  int granted_calls_ = 0;
  int refused_calls_ = 0;
};

TEST_F(DesktopHostTest, GrantedRefusedEventsFramesAndSnapshot) {
  FrameServer server(frame_page);
  // A 1x1 PNG inside a plugin's data folder, and a file of the data folder outside the scope.
  const std::filesystem::path& home = home_;
  const auto image = home / ".plivor/data/demo/pixel #1.png";
  const auto outside = home / ".plivor/pixel.png";
  std::filesystem::create_directories(image.parent_path());
  static const unsigned char pixel[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  for (const auto& p : {image, outside})
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pixel), sizeof pixel);
  WindowOptions bar = WindowOptions::from_entry(*ctx_->window("bar"));
  bar.url = "index.html?frame=" + std::to_string(server.port()) + "&img=" + encode(image.string()) +
            "&outside=" + encode(outside.string());
  bar.width = 320;
  bar.height = 40;
  bar.transparent = false;
  ASSERT_TRUE(host_->create_window(bar));
  WindowOptions overlay = bar;
  overlay.label = "overlay";
  overlay.url = "index.html";
  ASSERT_TRUE(host_->create_window(overlay));
  EXPECT_FALSE(host_->create_window(bar)) << "a label is created once";
  WindowOptions stranger = overlay;
  stranger.label = "browser";
  EXPECT_FALSE(host_->create_window(stranger));
  EXPECT_TRUE(host_->has_window("bar"));

  ASSERT_TRUE(run_until([&] { return !logs("bar", "listening").empty() && !logs("overlay", "listening").empty(); }))
      << describe();

  for (const std::string window : {"bar", "overlay"}) {
    auto calls = logs(window, "calls");
    ASSERT_EQ(calls.size(), 1u) << window;
    EXPECT_EQ(calls[0].fields["granted"]["ok"]["window"], window);
    EXPECT_EQ(calls[0].fields["granted"]["ok"]["args"]["from"], window);
    const std::string refused = calls[0].fields["refused"].value("error", "");
    EXPECT_NE(refused.find("not allowed on window \"" + window + "\""), std::string::npos) << refused;
  }
  EXPECT_EQ(granted_calls_, 2);

  // The asset protocol serves a file of the scope to the page and refuses one outside it.
  ASSERT_EQ(logs("bar", "image").size(), 1u) << describe();
  EXPECT_EQ(logs("bar", "image")[0].fields, (json{{"ok", true}, {"width", 1}}));
  ASSERT_EQ(logs("bar", "outside").size(), 1u);
  EXPECT_EQ(logs("bar", "outside")[0].fields, (json{{"ok", false}}));
  EXPECT_EQ(refused_calls_, 0);

  // The frame on loopback loaded, found no bridge and reached nothing.
  ASSERT_TRUE(run_until([&] { return !logs("bar", "frame").empty(); }));
  const json frame = logs("bar", "frame")[0].fields;
  EXPECT_EQ(frame["bridge"], "undefined");
  EXPECT_EQ(frame["channel"].get<std::string>().find("{\"ok\""), std::string::npos) << frame.dump();
  for (const auto& l : logs_) EXPECT_NE(l.message, "from-frame");

  // An event reaches every listening window, from any thread.
  std::thread([&] { host_->emit("ping", 7); }).join();
  ASSERT_TRUE(run_until([&] { return !logs("bar", "event").empty() && !logs("overlay", "event").empty(); }));
  EXPECT_EQ(logs("bar", "event")[0].fields["payload"], 7);
  EXPECT_EQ(logs("overlay", "event")[0].fields["payload"], 7);

  // A PNG of the shown bar.
  host_->show("bar");
  std::optional<std::expected<Png, std::string>> png;
  host_->snapshot("bar", [&](std::expected<Png, std::string> r) { png = std::move(r); });
  ASSERT_TRUE(run_until([&] { return png.has_value(); }));
  ASSERT_TRUE(*png) << png->error();
  ASSERT_GT((*png)->size(), 24u);
  EXPECT_EQ((*png)->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>((*png)->data() + at);
    return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  };
  if (const char* dir = std::getenv("PLIVOR_TEST_ARTIFACTS")) std::ofstream(std::string(dir) + "/bar.png") << **png;
  EXPECT_EQ(be32(16), 320);
  EXPECT_EQ(be32(20), 40);

  // A concealed window keeps its page running: events still arrive.
  host_->conceal("overlay");
  host_->emit_to("overlay", "ping", 8);
  ASSERT_TRUE(run_until([&] { return logs("overlay", "event").size() == 2; }));
  EXPECT_EQ(logs("bar", "event").size(), 1u);
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return plivor::app::host::toolkit_leak_suppressions; }
