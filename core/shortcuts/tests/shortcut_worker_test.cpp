/*
 * Tests the worker that carries shortcut requests to a handler on its own thread, with a scripted
 * handler in place of a real one. Each test builds a setup with scripted(), starts the worker
 * through start_shortcut_worker_with and checks what comes back to the caller. A Script shared by
 * the test and the handler records what was served and holds the gate that can stall a scan. The
 * cases cover serving order, calls made after the handler has thrown, and a start that fails.
 */
#include "core/shortcuts/shortcut_worker.hpp"

#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace plivor::shortcuts {
namespace {

// Records the order requests arrive in; a scan waits until the test opens the gate, an open of
// "fail" throws (the worker ends holding that request).
struct Script {
  // The handler locks this on the worker's thread; the test locks it whenever the worker could be
  // using the fields at the same moment.
  std::mutex mutex;
  // Signals both ways: the handler announces that a scan has begun, the test that the gate is
  // open. Both waits use a predicate, so a notification sent before the wait is not lost.
  std::condition_variable cv;
  bool gate_open = true;
  bool scanning = false;
  std::vector<std::string> served;
  std::string thread_name;
};

class ScriptedHandler final : public ShortcutWorkerHandler {
 public:
  explicit ScriptedHandler(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::expected<std::vector<InstalledApp>, ShortcutError> scan() override {
    std::unique_lock lock(script_->mutex);
    // pthread_getname_np fails on a buffer shorter than 16 bytes, which would leave the name
    // empty.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    script_->thread_name = name;
    script_->scanning = true;
    script_->cv.notify_all();
    // Waiting releases the mutex, so the test can look at `served` and open the gate while the
    // scan is held.
    script_->cv.wait(lock, [&] { return script_->gate_open; });
    // Recorded after the wait, so `served` stays empty for as long as the gate is closed.
    script_->served.push_back("scan");
    return std::vector<InstalledApp>{};
  }
  std::expected<std::optional<std::string>, ShortcutError> extract_icon(const IconSource& source) override {
    std::lock_guard lock(script_->mutex);
    // std::get throws for a source that is not a PathIcon. The one ThemeIcon in these tests is
    // sent after the worker has ended, so it does not get here.
    script_->served.push_back("icon " + std::get<PathIcon>(source).path);
    return std::optional<std::string>("data:" + std::get<PathIcon>(source).path);
  }
  std::expected<void, ShortcutError> open_item(const LaunchData& launch) override {
    if (std::get<PathLaunch>(launch).target == "fail") throw std::runtime_error("handler broke");
    // Any target but "fail" gets this fixed error, which lets a test check that its text reaches
    // the caller unaltered.
    return std::unexpected(ShortcutError::io("open an item through the desktop's file opener", "the file was not found"));
  }
  std::expected<void, ShortcutError> open_in_browser(const std::string& url) override {
    std::lock_guard lock(script_->mutex);
    script_->served.push_back("url " + url);
    return {};
  }

 private:
  std::shared_ptr<Script> script_;
};

ShortcutWorkerSetup scripted(std::shared_ptr<Script> script) {
  ShortcutWorkerSetup setup;
  // The lambda holds its own shared_ptr, so the script stays alive however long the setup or the
  // handler is kept.
  setup.make_handler = [script]() -> std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string> {
    return std::make_unique<ScriptedHandler>(script);
  };
  setup.describe_path = [](const std::string& path) -> std::expected<ShortcutTarget, ShortcutError> {
    return ShortcutTarget{path, PathLaunch{path, path}, PathIcon{path}};
  };
  setup.describe_special = [](config::SpecialShortcut kind) {
    return ShortcutTarget{"Home", SpecialLaunch{kind}, SpecialIcon{kind}};
  };
  return setup;
}

TEST(ShortcutWorker, ServesOneRequestAtATimeInSendOrder) {
  auto script = std::make_shared<Script>();
  script->gate_open = false;
  auto platform = start_shortcut_worker_with(scripted(script));
  ASSERT_TRUE(platform.has_value()) << platform.error();
  // The call blocks until the scan is answered. Made on the test's own thread, it would wait for a
  // gate that only this test opens.
  auto scan = std::async(std::launch::async, [&] { return (*platform)->scan_apps(); });
  {
    // Once `scanning` is set the worker is inside the scan, so the requests sent from here on have
    // to queue behind it.
    std::unique_lock lock(script->mutex);
    script->cv.wait(lock, [&] { return script->scanning; });
  }
  // The first 15 bytes of "plivor-shortcuts", all a thread name holds.
  EXPECT_EQ(script->thread_name, "plivor-shortcut");
  // Queued behind the scan, from two threads, one after the other.
  auto first = std::async(std::launch::async, [&] { return (*platform)->native_icon(PathIcon{"/one"}); });
  // Time for the first icon request to be queued before the second is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto second = std::async(std::launch::async, [&] { return (*platform)->open_url("https://a/"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard lock(script->mutex);
    // A worker that served requests side by side would have recorded the icon by now.
    EXPECT_EQ(script->served, std::vector<std::string>{});
    script->gate_open = true;
  }
  script->cv.notify_all();
  EXPECT_TRUE(scan.get().has_value());
  EXPECT_EQ(first.get().value(), std::optional<std::string>("data:/one"));
  EXPECT_TRUE(second.get().has_value());
  // The three calls have returned, so nothing writes to `served` any more and it is read without
  // the lock.
  EXPECT_EQ(script->served, (std::vector<std::string>{"scan", "icon /one", "url https://a/"}));
  // Handler errors come back unchanged.
  EXPECT_EQ((*platform)->open(PathLaunch{"x", "/x"}).error().text(), "cannot open an item through the desktop's file opener: the file was not found");
}

TEST(ShortcutWorker, ALostWorkerFailsEveryTravellingOperationWithItsAction) {
  auto script = std::make_shared<Script>();
  auto platform = start_shortcut_worker_with(scripted(script));
  ASSERT_TRUE(platform.has_value());
  const auto& p = **platform;
  // The worker ends while it holds this request.
  EXPECT_EQ(p.open(PathLaunch{"x", "fail"}).error().text(),
            "cannot open a shortcut: the shortcut worker is no longer running; restart plivor");
  EXPECT_EQ(p.scan_apps().error().text(),
            "cannot scan the installed applications: the shortcut worker is no longer running; restart plivor");
  EXPECT_EQ(p.native_icon(ThemeIcon{}).error().text(),
            "cannot extract a shortcut icon: the shortcut worker is no longer running; restart plivor");
  // The same operation as the first one, now sent after the worker has ended instead of being held
  // by it; both cases must give the same text.
  EXPECT_EQ(p.open(PathLaunch{"x", "/x"}).error().text(),
            "cannot open a shortcut: the shortcut worker is no longer running; restart plivor");
  EXPECT_EQ(p.open_url("https://a/").error().text(),
            "cannot open the default browser: the shortcut worker is no longer running; restart plivor");
  // The local operations still answer.
  EXPECT_EQ(p.describe_path("/a/b").value().name, "/a/b");
  EXPECT_EQ(p.describe_special(config::SpecialShortcut::computer).name, "Home");
}

TEST(ShortcutWorker, StartReportsAFailedSetUpOrAThreadThatCannotStart) {
  auto setup = scripted(std::make_shared<Script>());
  setup.make_handler = []() -> std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string> {
    return std::unexpected(std::string("no session bus"));
  };
  EXPECT_EQ(start_shortcut_worker_with(setup).error(), "no session bus");
  setup.make_handler = []() -> std::expected<std::unique_ptr<ShortcutWorkerHandler>, std::string> {
    throw std::runtime_error("stopped");
  };
  EXPECT_EQ(start_shortcut_worker_with(setup).error(), "stopped");
  // The throwing make_handler is still in the setup, so an error other than "stopped" shows that
  // the thread's failure is what start reports.
  setup.start_thread = [](const char*, std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  EXPECT_EQ(start_shortcut_worker_with(setup).error(), "Resource temporarily unavailable");
  // A thread that ends without a report.
  setup.start_thread = [](const char*, std::function<void()> body) -> std::expected<void, std::string> {
    // The body is destroyed without being called. Start has to notice this and return an error
    // instead of waiting for a report that will not come.
    std::thread([dropped = std::move(body)] {}).detach();
    return {};
  };
  EXPECT_EQ(start_shortcut_worker_with(setup).error(), "the shortcut worker stopped during startup");
}

}  // namespace
}  // namespace plivor::shortcuts
