// Helpers of the tests that run whole plugins: the published statuses, a run loop driven from
// the test thread, the processes of a plugin, and a plugin folder with the fixture plugin.
#pragma once

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "core/plugins/runtime/run_loop.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"

namespace plivor::plugins::testing {

namespace fs = std::filesystem;

// Every status a run publishes, as "word" or "word: error".
class StatusLog {
 public:
  void attach(RunContext& context) { recorded_.attach(context); }
  std::vector<std::string> entries() const {
    auto all = recorded_.statuses();
    std::lock_guard lock(mutex_);
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(skipped_, all.size())));
    return all;
  }
  std::size_t count(std::string_view prefix) const {
    auto all = entries();
    return std::count_if(all.begin(), all.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
  // Forgets what was published so far.
  void clear() {
    const auto statuses = recorded_.statuses().size();
    const int added = recorded_.added();
    std::lock_guard lock(mutex_);
    skipped_ = statuses;
    skipped_added_ = added;
  }
  int added() const {
    const int added = recorded_.added();
    std::lock_guard lock(mutex_);
    return added - skipped_added_;
  }
  // Polls until `pred` holds (the run works on its own threads).
  template <class P>
  bool wait_for(P pred, int ms = 20000) const {
    for (int i = 0; i < ms; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }

 private:
  mutable RecordedEvents recorded_;
  mutable std::mutex mutex_;
  std::size_t skipped_ = 0;
  int skipped_added_ = 0;
};

template <class F>
bool wait_until(F pred) {
  for (int i = 0; i < 20000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

// The control senders a test's run hands over to the test thread. They belong to the test's
// io_context (closing their queue wakes waiters on it), so none may outlive it: the driving
// code holds a Lease, which drops them when it ends by any path (an early ASSERT return or an
// exception on its way out of run_async), and a sender put after that is dropped at once.
class ControlSlot {
 public:
  // On the run's thread.
  void put(ControlSender sender) {
    std::lock_guard lock(mutex_);
    if (!released_) senders_.push_back(std::move(sender));
  }
  // On the test thread: whether `n` senders arrived (bounded wait).
  bool wait(std::size_t n) {
    return wait_until([&] {
      std::lock_guard lock(mutex_);
      return senders_.size() >= n;
    });
  }
  // Valid after wait(i + 1) until release().
  ControlSender& at(std::size_t i) {
    std::lock_guard lock(mutex_);
    return senders_.at(i);
  }
  void release() {
    std::vector<ControlSender> gone;
    std::lock_guard lock(mutex_);
    released_ = true;
    gone.swap(senders_);
  }
  class Lease {
   public:
    explicit Lease(ControlSlot& slot) : slot_(slot) {}
    Lease(const Lease&) = delete;
    ~Lease() { slot_.release(); }

   private:
    ControlSlot& slot_;
  };

 private:
  std::mutex mutex_;
  std::vector<ControlSender> senders_;
  bool released_ = false;
};

// Runs run_plugin on a test io_context; `drive` gets the control sender on the test thread.
template <class Drive>
void run_with_control(RunContext context, LaunchFunction launch, Drive drive) {
  ControlSlot slot;
  run_async(
      [&]() -> boost::asio::awaitable<int> {
        auto ends = ControlChannel::make(co_await boost::asio::this_coro::executor, control_channel_capacity);
        slot.put(std::move(ends.senders[0]));
        ends.senders.clear();
        co_await run_plugin(std::move(context), std::move(ends.receiver), std::move(launch));
        co_return 0;
      }(),
      [&](auto& future) {
        ControlSlot::Lease lease{slot};
        ASSERT_TRUE(slot.wait(1));
        drive(slot.at(0), future);
      });
}

// Processes of this test's plugin, found from outside by the id and this run's mark in their
// environment (other runs of the suite may be going on at the same time).
inline int processes_of(const std::string& plugin_id) {
  const char* mark = std::getenv("PLIVOR_TEST_RUN");
  int n = 0;
  std::error_code ec;  // processes come and go while /proc is listed: never throw here
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (proc_stat_field(pid, 0).value_or("Z") == "Z") continue;
    auto env = proc_environ(pid);
    // The reaper carries the plugin's environment too; only the plugin's own processes count.
    if (env["PLIVOR_PLUGIN_ID"] == plugin_id && mark && env["PLIVOR_TEST_RUN"] == mark &&
        read_proc_file("/proc/" + name + "/comm").rfind("plivor-reaper", 0) != 0)
      ++n;
  }
  return n;
}

class RealPlugin : public ::testing::Test {
 protected:
  RunContext make_context(const std::string& id, PluginRuntime runtime) {
    fs::path dir = root_.path() / "plugins" / id;
    fs::create_directories(dir);
    fs::copy_file(fixture("plugin.py"), dir / "plugin.py", fs::copy_options::overwrite_existing);
    RunContext c;
    c.plugin_dir = dir;
    c.manifest.id = id;
    c.manifest.runtime = runtime;
    if (runtime == PluginRuntime::exec) c.manifest.command = {"python3", "plugin.py"};
    else c.manifest.entry = "plugin.py";
    c.data_root = root_.path();
    c.options.uv_override = uv_stand_in();
    c.options.python_install_dir = root_.path() / "tools";
    return c;
  }
  TempDir root_;
  ScopedEnv run_mark_{"PLIVOR_TEST_RUN", root_.path().string()};
  ScopedEnv cache_{"UV_CACHE_DIR", (root_.path() / "cache").string()};
  ScopedEnv calls_{"PLIVOR_UV_LOG", (root_.path() / "uv.log").string()};
  ScopedEnv fail_{"PLIVOR_UV_FAIL", std::nullopt};
};

}  // namespace plivor::plugins::testing
