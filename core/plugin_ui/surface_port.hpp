// What the plugin UI delivery and the desktop services need of the surfaces and the desktop
// framework: the surface lifecycle lock with the open flyout read under it, events to every
// window, and the notifications window with its start-up queue. The program binds it to its
// surface manager; tests and plivor-dev give their own.
//
// Threads: any. Errors are whole texts, causes joined with ": ".
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/plugin_ui/plugin_ui_store.hpp"

namespace plivor::plugin_ui {

using Outcome = std::expected<void, std::string>;

inline constexpr std::string_view lock_poisoned_text = "surface lifecycle lock poisoned";
inline constexpr std::size_t popup_startup_queue_limit = 50;

class SurfacePort {
 public:
  virtual ~SurfacePort() = default;

  // Runs `work` under the surface lifecycle lock, with the open flyout read under it; the
  // poisoned-lock text when a holder failed. `work` may take the store's mutex and emit.
  virtual Outcome with_surface_lock(const std::function<void(const std::optional<OpenFlyout>&)>& work) = 0;
  // To every window; the framework's error text.
  virtual Outcome emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Whether the notifications window exists now.
  virtual std::expected<bool, std::string> notifications_exists() = 0;
  // Creates the notifications window on the main thread when it is missing, and waits for it.
  virtual boost::asio::awaitable<Outcome> ensure_notifications() = 0;
  // Conceals the notifications window on the main thread and waits for the report.
  virtual boost::asio::awaitable<Outcome> conceal_notifications() = 0;

  struct Held {
    bool held = false;                      // false: the page is ready and takes the item at once
    std::optional<nlohmann::json> evicted;  // the oldest waiting item, pushed out by this one
  };
  // In one hold of the lock: the popup item goes to the start-up queue (at most 50, the oldest
  // leaving) unless the notifications page has reported ready.
  virtual std::expected<Held, std::string> hold_popup_unless_ready(nlohmann::json item) = 0;
};

}  // namespace plivor::plugin_ui
