// Helpers of the supervisor tests: a data folder with plugin folders, a supervisor on a real
// task runtime whose lifecycle tasks run a stand-in for the plugin process, and the events it
// published. The stand-in's behaviour is chosen per plugin id.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/config_store.hpp"
#include "core/logging/capture.hpp"
#include "core/plugins/runtime/tests/runtime_support.hpp"
#include "core/plugins/supervisor/supervisor_state.hpp"
#include "core/runtime/oneshot.hpp"
#include "core/runtime/runtime.hpp"

namespace plivor::plugins::testing {

template <class P>
bool eventually(P pred, int ms = 20000) {
  for (int i = 0; i < ms && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string manifest_text(const std::string& id, std::vector<std::string> tiles = {"main"},
                                 const std::string& runtime = "exec") {
  nlohmann::ordered_json m{{"id", id}, {"name", id + " plugin"}, {"version", "1.0.0"}, {"protocolVersion", 1},
                           {"runtime", runtime}};
  if (runtime == "exec") m["command"] = {"python3", "plugin.py"};
  else m["entry"] = "plugin.py";
  m["tiles"] = nlohmann::ordered_json::array();
  for (const auto& t : tiles) m["tiles"].push_back({{"id", t}, {"name", t}});
  return m.dump();
}

// Every event of a broadcast, collected by a task of the runtime as it is published.
class EventLog {
 public:
  explicit EventLog(runtime::Runtime& runtime)
      : publisher_(PluginEventPublisher::create()), task_(runtime.spawn(collect(publisher_.subscribe()))) {}
  ~EventLog() {
    task_.abort();
    try {
      task_.wait();
    } catch (...) {
    }
  }
  const PluginEventPublisher& publisher() const { return publisher_; }
  std::vector<PluginEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  boost::asio::awaitable<void> collect(PluginEventReceiver receiver) {
    for (;;) {
      auto next = co_await receiver.recv();
      if (next) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(*next));
      } else if (std::holds_alternative<runtime::Closed>(next.error())) {
        co_return;
      }
    }
  }
  std::mutex mutex_;
  std::vector<PluginEvent> events_;
  PluginEventPublisher publisher_;
  runtime::TaskHandle<void> task_;
};

// What the stand-in does for one plugin id.
enum class Behaviour {
  obey,        // runs until Stop, acknowledges actions, keeps settings changes
  deaf,        // runs and never reads its control channel
  silent_ack,  // reads actions but never answers them
  end,         // ends at once, as after an orderly exit
};

class StandIn {
 public:
  void set(const std::string& id, Behaviour b) {
    std::lock_guard lock(mutex_);
    behaviours_[id] = b;
  }
  int launches(const std::string& id) {
    std::lock_guard lock(mutex_);
    return launches_[id];
  }
  std::vector<nlohmann::json> settings(const std::string& id) {
    std::lock_guard lock(mutex_);
    return settings_[id];
  }
  std::vector<std::string> actions(const std::string& id) {
    std::lock_guard lock(mutex_);
    return actions_[id];
  }

  LaunchFunction launch() {
    return [this](const RunContext& c, ControlReceiver& control,
                  PluginLogWriter&) -> boost::asio::awaitable<std::optional<std::string>> {
      const std::string id = c.plugin_id();
      Behaviour behaviour;
      {
        std::lock_guard lock(mutex_);
        ++launches_[id];
        behaviour = behaviours_.contains(id) ? behaviours_[id] : Behaviour::obey;
      }
      if (behaviour == Behaviour::end) co_return std::nullopt;
      c.publish_status(PluginStatus::running);
      if (behaviour == Behaviour::deaf) {
        for (;;) co_await c.clock->sleep_for(std::chrono::hours(1));
      }
      std::vector<runtime::OneShot<std::monostate>::Sender> unanswered;
      for (;;) {
        auto m = co_await control.receive();
        if (!m || !take(id, behaviour, std::move(*m), unanswered)) co_return std::nullopt;
      }
    };
  }

 private:
  // One control message as the stand-in takes it; false for a stop.
  bool take(const std::string& id, Behaviour behaviour, PluginControl message,
            std::vector<runtime::OneShot<std::monostate>::Sender>& unanswered) {
    if (std::holds_alternative<control::Stop>(message)) return false;
    std::lock_guard lock(mutex_);
    if (auto* tile = std::get_if<control::TileEvent>(&message)) {
      actions_[id].push_back(tile->tile_id + " " + tile->action);
      if (behaviour == Behaviour::silent_ack) unanswered.push_back(std::move(tile->ack));
      else tile->ack.send(std::monostate{});
    } else if (auto* changed = std::get_if<control::SettingsChanged>(&message)) {
      settings_[id].push_back(changed->settings);
    }
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, Behaviour> behaviours_;
  std::map<std::string, int> launches_;
  std::map<std::string, std::vector<nlohmann::json>> settings_;
  std::map<std::string, std::vector<std::string>> actions_;
};

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() { std::filesystem::create_directories(plugins_dir()); }
  ~SupervisorTest() override { stop(); }

  std::filesystem::path data_dir() const { return root_.path() / "data"; }
  std::filesystem::path plugins_dir() const { return data_dir() / "plugins"; }

  void add_plugin(const std::string& folder, const std::string& id, std::vector<std::string> tiles = {"main"}) {
    write_text(plugins_dir() / folder / "plivor.json", manifest_text(id, std::move(tiles)));
  }
  void write_config(const nlohmann::json& config) { write_text(data_dir() / "config.json", config.dump()); }

  // Starts the configuration owner and the supervisor, with `clock` for every deadline.
  void start(runtime::Clock* clock = &runtime::system_clock()) {
    SupervisorServices services;
    services.events = published_.publisher();
    services.clock = clock;
    services.launch = stand_in_.launch();
    auto started = start_config_and_supervisor(runtime_.executor(), runtime_.token(), data_dir(), {}, std::move(services));
    ASSERT_TRUE(started) << started.error().message();
    started_ = std::move(*started);
  }
  void stop() {
    if (started_.supervisor) run(started_.supervisor->shutdown(started_.tasks));
    started_ = {};
  }
  // Shuts down and keeps the supervisor in `kept_`, for what callers meet afterwards.
  void stop_keeping_supervisor() {
    kept_ = started_.supervisor;
    stop();
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return runtime_.spawn(std::move(task)).wait();
  }

  PluginSupervisor& supervisor() { return *started_.supervisor; }
  std::shared_ptr<PluginSupervisor> shared() { return started_.supervisor; }
  // What the supervisor keeps, for checks the interface does not answer.
  SupervisorState& state() { return detail::state_of(supervisor()); }
  config::ConfigWatcher& config() { return *started_.config; }

  bool registered(const std::string& id) {
    std::lock_guard lock(state().registry_mutex);
    return state().registry.contains(id);
  }
  bool deactivated(const std::string& id) {
    std::lock_guard lock(state().deactivated_mutex);
    return state().deactivated.contains(id);
  }
  std::optional<StatusRecord> status_of(const std::string& id) {
    std::lock_guard lock(state().statuses->mutex);
    auto it = state().statuses->records.find(id);
    if (it == state().statuses->records.end()) return std::nullopt;
    return it->second;
  }
  // The tracker and this test's receiver read the broadcast apart: both must have seen it.
  bool status_is(const std::string& id, PluginStatus status) {
    return eventually([&] {
      auto s = status_of(id);
      return s && s->status == status && last_status(id) == status;
    });
  }
  std::optional<PluginStatus> last_status(const std::string& id) {
    std::optional<PluginStatus> last;
    for (const auto& e : published_.events())
      if (auto* s = std::get_if<plugin_event::Status>(&e); s && s->plugin_id == id) last = s->status;
    return last;
  }
  // A change to a folder without a manifest, named after every plugin folder, so its debug line
  // says that the batch holding the changes written before it was handled.
  void mark_and_wait() {
    const std::string name = "zz-mark-" + std::to_string(++marks_);
    write_text(plugins_dir() / name, "x");
    ASSERT_TRUE(eventually([&] {
      for (const auto& e : capture_.find("plivor_core::plugins::watcher", "ignoring change in folder without a manifest"))
        if (e.field("folder") && *e.field("folder") == name) return true;
      return false;
    }));
  }
  // "removed <id>", "<status> <id>[: error]", "added <id>" in publication order.
  std::vector<std::string> lines(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : published_.events()) {
      if (auto* a = std::get_if<plugin_event::Added>(&e); a && a->descriptor.plugin_id == id) out.push_back("added");
      if (auto* r = std::get_if<plugin_event::Removed>(&e); r && r->plugin_id == id) out.push_back("removed");
      if (auto* s = std::get_if<plugin_event::Status>(&e); s && s->plugin_id == id)
        out.push_back(std::string(json::enum_name(s->status)) + (s->error ? ": " + *s->error : ""));
    }
    return out;
  }

  TempDir root_;
  logging::ScopedCapture capture_;
  StandIn stand_in_;
  runtime::Runtime runtime_{{.threads = 2, .blocking_threads = 2, .session_loop = true}};
  EventLog published_{runtime_};
  StartedPlugins started_;
  std::shared_ptr<PluginSupervisor> kept_;
  int marks_ = 0;
};

}  // namespace plivor::plugins::testing
