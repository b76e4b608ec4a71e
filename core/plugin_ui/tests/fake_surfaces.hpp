// A surface port that records what the delivery does: emits in order, the open flyout, a
// poisoned lock, failing events, and a notifications window with its start-up queue.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/plugin_ui/surface_port.hpp"

namespace plivor::plugin_ui::testing {

// Two locks keep the fake usable from inside delivery: mutex stands for the surface lifecycle
// lock, while emit_mutex guards only the record of emits, so work run under the first can still
// call emit.
class FakeSurfaces final : public SurfacePort {
 public:
  struct Emitted {
    std::string event;
    nlohmann::json payload;
  };

  // Poison is reported before work is called, so nothing inside the callback happens on that path.
  Outcome with_surface_lock(const std::function<void(const std::optional<OpenFlyout>&)>& work) override {
    std::lock_guard lock(mutex);
    if (poisoned) return std::unexpected(std::string(lock_poisoned_text));
    // The lock is still held here. Work that called notifications_exists or
    // hold_popup_unless_ready would lock the same non-recursive mutex twice.
    work(flyout);
    return {};
  }
  Outcome emit(std::string_view event, const nlohmann::json& payload) override {
    // A refused event leaves no trace in emitted, so names() lists successful emits only.
    if (failing.contains(std::string(event))) return std::unexpected(std::string("emit refused"));
    std::lock_guard lock(emit_mutex);
    emitted.push_back({std::string(event), payload});
    return {};
  }
  std::expected<bool, std::string> notifications_exists() override {
    std::lock_guard lock(mutex);
    if (poisoned) return std::unexpected(std::string(lock_poisoned_text));
    return window_exists;
  }
  boost::asio::awaitable<Outcome> ensure_notifications() override {
    // Counts attempts, including those that then return creation_error. Success sets window_exists
    // but not window_ready, so popups keep queueing until a test sets that flag.
    ++ensured;
    if (creation_error) co_return std::unexpected(*creation_error);
    window_exists = true;
    co_return Outcome{};
  }
  boost::asio::awaitable<Outcome> conceal_notifications() override {
    ++concealed;
    co_return Outcome{};
  }
  std::expected<Held, std::string> hold_popup_unless_ready(nlohmann::json item) override {
    std::lock_guard lock(mutex);
    if (poisoned) return std::unexpected(std::string(lock_poisoned_text));
    if (window_ready) return Held{false, std::nullopt};
    Held held{true, std::nullopt};
    // Evicting before the push keeps the queue at the limit: with 50 waiting and a limit of 50,
    // the front goes back to the caller in evicted and the new item becomes the 50th.
    if (startup_queue.size() >= popup_startup_queue_limit) {
      held.evicted = std::move(startup_queue.front());
      startup_queue.pop_front();
    }
    startup_queue.push_back(std::move(item));
    return held;
  }

  std::vector<std::string> names() {
    std::lock_guard lock(emit_mutex);
    std::vector<std::string> out;
    for (const auto& e : emitted) out.push_back(e.event);
    return out;
  }
  std::vector<Emitted> take_emitted() {
    std::lock_guard lock(emit_mutex);
    return std::exchange(emitted, {});
  }

  std::mutex mutex;
  std::mutex emit_mutex;
  std::optional<OpenFlyout> flyout;
  bool poisoned = false;
  std::set<std::string> failing;
  std::vector<Emitted> emitted;
  bool window_exists = false;
  bool window_ready = false;
  std::optional<std::string> creation_error;
  int ensured = 0;
  int concealed = 0;
  std::deque<nlohmann::json> startup_queue;
};

}  // namespace plivor::plugin_ui::testing
