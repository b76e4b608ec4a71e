// Helpers of the plugin runtime tests: the process-layer helpers, waiting for a manual clock's
// sleepers, the events a run published, and the paths of the fixtures and the uv stand-in.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/plugins/process/tests/process_test_support.hpp"
#include "core/plugins/runtime/plugin_events.hpp"
#include "tools/source_dir/source_dir.hpp"

namespace plivor::plugins::testing {

// Waits (bounded) until a coroutine sleeps on the manual clock.
template <class Clock>
void wait_until_sleeping(Clock& clock) {
  for (int i = 0; i < 20000 && clock.sleepers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Every event published to the runs attached to it, read from the test thread. Reading drains
// the receiver, so a test that polls often never lets it fall 64 events behind.
class RecordedEvents {
 public:
  RecordedEvents() : publisher_(PluginEventPublisher::create()), receiver_(publisher_.subscribe()) {}
  template <class Context>
  void attach(Context& context) {
    context.events = publisher_;
  }
  std::vector<PluginEvent> events() {
    std::lock_guard lock(mutex_);
    for (auto next = receiver_.try_recv(); next || std::holds_alternative<runtime::Lagged>(next.error());
         next = receiver_.try_recv())
      if (next) events_.push_back(std::move(*next));
    return events_;
  }
  // "word" or "word: error" of every status event.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (const auto* s = std::get_if<plugin_event::Status>(&e))
        out.push_back(std::string(json::enum_name(s->status)) + (s->error ? ": " + *s->error : ""));
    return out;
  }
  std::vector<UiEvent> ui() {
    std::vector<UiEvent> out;
    for (const auto& e : events())
      if (const auto* u = std::get_if<plugin_event::Ui>(&e)) out.push_back(*u);
    return out;
  }
  int added() {
    int n = 0;
    for (const auto& e : events()) n += std::holds_alternative<plugin_event::Added>(e);
    return n;
  }

 private:
  std::mutex mutex_;
  PluginEventPublisher publisher_;
  PluginEventReceiver receiver_;
  std::vector<PluginEvent> events_;
};

inline std::filesystem::path source_dir() { return plivor::source_dir(); }
inline std::filesystem::path uv_stand_in() { return source_dir() / "tools" / "uv"; }
inline std::filesystem::path fixture(const std::string& name) {
  return source_dir() / "core" / "plugins" / "runtime" / "tests" / "fixtures" / name;
}

}  // namespace plivor::plugins::testing
