// What the real-window tests of the host share: a loopback page server, a host with a recording
// dispatcher, waiting on the main loop, and a look into a window's web view.
#pragma once

#include "app/context/app_context.hpp"
#include "app/host/desktop_host.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plivor::app::context {
// The host's own test pages (tests/fixtures/pages), embedded like the shell's build.
const AssetTable& host_fixture_pages();
}  // namespace plivor::app::context

namespace plivor::app::host::testing {

// A loopback HTTP server: one page per path ("*" for the rest, "{port}" replaced by its port),
// every request path kept.
class PageServer {
 public:
  explicit PageServer(std::map<std::string, std::string> pages);
  ~PageServer();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const;
  bool requested(const std::string& path_prefix) const;

 private:
  void serve();
  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

struct Log {
  std::string window, message;
  nlohmann::json fields;
};

struct Call {
  std::string window, command;
  nlohmann::json args;
};

// A host on a context of the given pages; every command a page makes is recorded, `ui_log`
// lines separately. `answers` gives results by command name (null for the rest).
class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void start(const context::AssetTable& pages, std::function<void(HostConfig&)> adjust = {});
  void TearDown() override;

  // Iterates the main loop (and `also`) until `done` holds; the deadline only keeps a broken run
  // from hanging.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));

  std::vector<Log> logs(const std::string& window, const std::string& message) const;
  std::vector<Call> calls(const std::string& window, const std::string& command) const;
  std::string describe() const;

  // White-box: the web view of a window, and a script's result evaluated in its page.
  WebKitWebView* view(const std::string& label) const;
  std::string evaluate(const std::string& label, const std::string& script);

  WindowOptions window(const std::string& label, const std::string& url, int width = 320, int height = 40) const;

  std::filesystem::path home_;
  std::unique_ptr<context::AppContext> ctx_;
  CommandDispatcher dispatcher_;
  StateRegistry state_;
  std::map<std::string, std::function<nlohmann::json(const nlohmann::json&, const std::string&)>> answers_;
  std::unique_ptr<DesktopHost> host_;
  std::vector<Log> logs_;
  std::vector<Call> calls_;
  std::vector<std::string> loaded_;
  std::vector<std::string> opened_links_;
  std::function<void()> also_;  // pumped with the main loop
};

// The 1x1 PNG the asset tests serve.
extern const std::string tiny_png;
// Percent-encodes all but letters, digits and "/._-~" (for query values and file URLs).
std::string url_encode(const std::string& text);

}  // namespace plivor::app::host::testing
